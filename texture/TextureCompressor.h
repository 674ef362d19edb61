#pragma once
// Shrinks a triangle patch whose covered texels all have one colour to a
// single texel: the atlas then needs one texel for the whole triangle.

#include <cstdint>

#include "core/Image.h"
#include "core/RefPointer.h"

class TextureCompressor {
public:
    TextureCompressor();
    TextureCompressor(const TextureCompressor&) = delete;
    TextureCompressor& operator=(const TextureCompressor&) = delete;
    ~TextureCompressor();

    // True when every covered texel equals texel (0, 0) in all four bytes;
    // colour receives that texel. A 1 x 1 patch is uniform at once and leaves
    // colour alone. A patch without texels is uniform with the colour
    // (0, 0, 0, 0).
    static bool isUniform(const Image* patch, uint8_t colour[4]);

    // Null stays null, a 1 x 1 patch and a patch that is not uniform come
    // back unchanged, a uniform one is replaced by a new 1 x 1 RGBA image of
    // its colour. Null also when that image cannot be had.
    RefPointer<Image> compress(const RefPointer<Image>& patch) const;

    int32_t myRefCount = 0;
};
