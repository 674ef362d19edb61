/*
 * Implements texture lookups: the base class answers every lookup with zeros or nothing, while
 * SceneTexture reads real texels. Coordinates are first wrapped into [0, 1) by wrapTexCoord, then
 * scaled to a texel, clamped into the image and converted from bytes to floats. sampleFiltered
 * blends the four texels around a point, wrapping each neighbour on its own so that a blend at an
 * edge takes texels from the opposite side.
 */
#include "scene/SceneTexture.h"

#include <cmath>
#include <cstddef>

Rgba TextureSource::sample(const float*) const { return {}; }
Rgba TextureSource::sampleFiltered(const float*) const { return {}; }
Vec3f TextureSource::reservedLookup1(const void*) const { return {0, 0, 0}; }
Vec3f TextureSource::reservedLookup2(const void*) const { return {0, 0, 0}; }
TextureModel TextureSource::getModel() const { return TextureModel::Modulate; }
void TextureSource::getColor(float*) const {}

SceneTexture::SceneTexture(RefPointer<Image> image, int unused1, int unused2, TextureModel model)
    : myImage(std::move(image)), myUnused1(unused1), myUnused2(unused2), myModel(model)
{
}

void SceneTexture::getColor(float rgba[4]) const
{
    for (int i = 0; i < 4; ++i) rgba[i] = myColor[i];
}

void SceneTexture::setColor(const float rgba[4])
{
    for (int i = 0; i < 4; ++i) myColor[i] = rgba[i];
}

float wrapTexCoord(float c)
{
    // float(wide - floor(wide)) can round up to 1.0f: c = -1e-10 gives 0.9999999999, which
    // converts to 1.0f; the clamp keeps the result below one so the texel index stays below the
    // width.
    constexpr float kLargestBelowOne = 0.99999988f;  // 1 - 2^-23
    if (!std::isfinite(c)) return 0.0f;
    const double wide = double(c);
    const float fraction = float(wide - std::floor(wide));
    if (fraction >= kLargestBelowOne) return kLargestBelowOne;
    // A fraction not above zero comes back as exactly 0.
    if (fraction <= 0.0f) return 0.0f;
    return fraction;
}

namespace {

constexpr double kByteScale = 1.0 / 255.0;

bool hasUsablePixels(const Image* image)
{
    return image && image->myData && image->myWidth > 0 && image->myHeight > 0 && image->myComponents > 0;
}

// Maps a byte 0..255 onto 0..1, e.g. 128 gives about 0.50196.
float channel(uint8_t value)
{
    return float(double(value) * kByteScale);
}

Rgba fetchTexel(const Image& image, int x, int y)
{
    // A product that rounds up to the full width must still read inside the image.
    if (x >= image.myWidth) x = image.myWidth - 1;
    if (y >= image.myHeight) y = image.myHeight - 1;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // Pixels are row-major with their components interleaved: width 4, 3 components, x 1, y 2
    // gives (2*4 + 1)*3 = 27.
    const size_t offset = (size_t(y) * size_t(image.myWidth) + size_t(x)) * size_t(image.myComponents);
    const uint8_t* p = image.myData + offset;
    switch (image.myComponents) {
    case 4: return {channel(p[0]), channel(p[1]), channel(p[2]), channel(p[3])};
    case 3: return {channel(p[0]), channel(p[1]), channel(p[2]), 1.0f};
    case 2: {
        const float g = channel(p[0]);
        return {g, g, g, channel(p[1])};
    }
    case 1: {
        const float g = channel(p[0]);
        return {g, g, g, 1.0f};
    }
    // A component count above four gives (0, 1, 0, 0).
    default: return {0.0f, 1.0f, 0.0f, 0.0f};
    }
}

// The texel holding the wrapped coordinate.
Rgba texelAt(const Image& image, float u, float v)
{
    const float wu = wrapTexCoord(u), wv = wrapTexCoord(v);
    // Truncation picks the texel containing the coordinate; a product that rounds up to the width
    // is clamped in fetchTexel.
    const int x = int(wu * float(image.myWidth));
    const int y = int(wv * float(image.myHeight));
    return fetchTexel(image, x, y);
}

}  // namespace

Rgba SceneTexture::sample(const float uv[2]) const
{
    if (!hasUsablePixels(myImage.get())) return {};
    return texelAt(*myImage, uv[0], uv[1]);
}

Rgba SceneTexture::sampleFiltered(const float uv[2]) const
{
    if (!hasUsablePixels(myImage.get())) return {};
    const Image& image = *myImage;
    const float width = float(image.myWidth), height = float(image.myHeight);
    // Half a texel in each direction, so the four samples surround the texel centres nearest (u,
    // v).
    const float hu = 0.5f / width, hv = 0.5f / height;
    const float u = uv[0], v = uv[1];

    const float ua = wrapTexCoord(u - hu), va = wrapTexCoord(v - hv);
    const int x1 = int(width * ua), y1 = int(height * va);
    // fu and fv are the position between texel centres: width 4 and u 0.5 give ua 0.375, 1.5
    // texels, x1 1 and fu 0.5, and c2 lands on texel 2, an even blend.
    const float fu = width * ua - float(x1), fv = height * va - float(y1);
    const Rgba c1 = fetchTexel(image, x1, y1);
    // Each neighbour wraps on its own: at u 0, ua wraps to 0.875 (texel 3) and u + hu to texel 0,
    // so the last and first columns are blended.
    const Rgba c2 = texelAt(image, u + hu, v - hv);
    const Rgba c3 = texelAt(image, u - hu, v + hv);
    const Rgba c4 = texelAt(image, u + hu, v + hv);

    // The four weights sum to one, so a uniform image samples to its own colour.
    const float w1 = (1 - fu) * (1 - fv), w2 = fu * (1 - fv), w3 = (1 - fu) * fv, w4 = fu * fv;
    return {w1 * c1.r + w2 * c2.r + w3 * c3.r + w4 * c4.r, w1 * c1.g + w2 * c2.g + w3 * c3.g + w4 * c4.g,
            w1 * c1.b + w2 * c2.b + w3 * c3.b + w4 * c4.b, w1 * c1.a + w2 * c2.a + w3 * c3.a + w4 * c4.a};
}
