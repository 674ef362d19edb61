/*
 * Detects triangle patches whose covered texels all share one colour and replaces them with a
 * one-texel image. isUniform compares only the texels that coveredTexels marks as covered, and
 * compress builds the replacement.
 */
#include "texture/TextureCompressor.h"

#include <cstring>

#include "core/TraceStream.h"
#include "texture/PatchCoverage.h"

TextureCompressor::TextureCompressor()
{
    trace("TextureExtractor::TextureCompressor()");
}

TextureCompressor::~TextureCompressor()
{
    trace("TextureExtractor::~TextureCompressor()");
}

bool TextureCompressor::isUniform(const Image* patch, uint8_t colour[4])
{
    if (patch->myWidth == 1 && patch->myHeight == 1) return true;
    const int width = patch->myWidth, height = patch->myHeight;
    if (width <= 0 || height <= 0 || !patch->myData) {
        std::memset(colour, 0, 4);
        return true;
    }
    const uint8_t* first = patch->pixel(0, 0);
    std::memcpy(colour, first, 4);
    for (int r = 0; r < height; ++r) {
        // Texels beyond the hypotenuse margin are ignored, so a patch can be uniform even when its
        // uncovered corner holds other colours.
        const int n = coveredTexels(r, width, height);
        const uint8_t* texel = patch->pixel(0, r);
        for (int c = 0; c < n; ++c, texel += 4)
            if (std::memcmp(texel, first, 4) != 0) return false;
    }
    return true;
}

RefPointer<Image> TextureCompressor::compress(const RefPointer<Image>& patch) const
{
    if (!patch) return {};
    if (patch->myWidth == 1 && patch->myHeight == 1) return patch;
    uint8_t colour[4];
    if (!isUniform(patch.get(), colour)) return patch;
    RefPointer<Image> single = new Image;
    const int size[2] = {1, 1};
    // A failed allocation yields null rather than the original patch.
    if (!single->set(size, 4, nullptr)) return {};
    std::memcpy(single->myData, colour, 4);
    return single;
}
