#pragma once
// Colour lookup in a texture image of the original scene: repeat wrapping,
// nearest texel or bilinear blend, and the scene's texture model.

#include <cstdint>

#include "core/Image.h"
#include "core/RefPointer.h"
#include "core/Vec.h"

// How the scene combines a texture with the surface colour. Only Modulate
// changes anything downstream (the bake multiplies the texel by the diffuse colour).
enum class TextureModel : int32_t {
    Modulate = 0,
    Decal = 1,  // also every model the scene library reports other than these three
    Blend = 2,
};

// An RGBA colour, each channel a float in 0..1.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;

    float operator[](int i) const { return i == 0 ? r : (i == 1 ? g : (i == 2 ? b : a)); }
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// The abstract texture of a scene triangle; counted, deleted by the last release.
class TextureSource {
public:
    TextureSource() = default;
    TextureSource(const TextureSource&) = delete;
    TextureSource& operator=(const TextureSource&) = delete;

    // Nearest texel at the texture coordinate (u, v); the base gives (0, 0, 0, 0).
    virtual Rgba sample(const float uv[2]) const;
    // Bilinear blend of four texels; the base gives (0, 0, 0, 0).
    virtual Rgba sampleFiltered(const float uv[2]) const;
    // Unused lookups kept for the interface; both give (0, 0, 0).
    virtual Vec3f reservedLookup1(const void* ignored) const;
    virtual Vec3f reservedLookup2(const void* ignored) const;
    virtual TextureModel getModel() const;
    // The base writes nothing.
    virtual void getColor(float rgba[4]) const;
    virtual ~TextureSource() = default;

    int32_t myRefCount = 0;
};

// One scene image wrapped for lookups. The pixels belong to the scene library
// and are neither copied nor freed here.
class SceneTexture : public TextureSource {
public:
    // image may be null (every lookup then gives (0, 0, 0, 0)); the two
    // integers are kept and read by nothing.
    SceneTexture(RefPointer<Image> image, int unused1, int unused2, TextureModel model);

    Rgba sample(const float uv[2]) const override;
    Rgba sampleFiltered(const float uv[2]) const override;
    TextureModel getModel() const override { return myModel; }
    void getColor(float rgba[4]) const override;
    virtual void setColor(const float rgba[4]);

    RefPointer<Image> myImage;
    float myColor[4] = {1, 1, 1, 1};
    int32_t myUnused1 = 0;
    int32_t myUnused2 = 0;
    TextureModel myModel = TextureModel::Modulate;
};

// Repeat wrapping of one texture coordinate into [0, 1 - 2^-23]: c - floor(c)
// in double precision; a non-finite coordinate gives 0.
float wrapTexCoord(float c);
