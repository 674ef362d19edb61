#pragma once
// The set bits of a run of 64-bit words, lowest first: bit b of word w is
// index 64 w + b.

#include <cstdint>

template <class Visit>
inline void forEachSetBit(const uint64_t* words, int wordCount, Visit&& visit)
{
    for (int w = 0; w < wordCount; ++w)
        for (uint64_t bits = words[w]; bits; bits &= bits - 1) visit(w * 64 + __builtin_ctzll(bits));
}
