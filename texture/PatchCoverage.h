#pragma once
// Which texels of a triangle patch the triangle touches. A patch of W x H
// texels holds a right triangle with its right angle at texel (0, 0), one leg
// along row 0 and the other along column 0; row r is covered from column 0 for
//     n(r) = min(W, ceil((H - r) * W / H) + 1)
// texels (one texel of margin beyond the hypotenuse). The uniformity test, the
// copy into the atlas and the packing all use this one rule.

#include <cstdint>

inline int coveredTexels(int row, int width, int height)
{
    if (height <= 0 || width <= 0) return 0;
    const int64_t numerator = int64_t(height - row) * int64_t(width);
    const int64_t ceiling = (numerator + height - 1) / height;
    const int64_t n = ceiling + 1;
    return n < width ? int(n) : width;
}
