// One triangle's patch: its layout in the triangle's plane, the rewrite of
// the triangle to that layout, and the baking of its texels.

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "texture/PatchCoverage.h"
#include "texture/TextureCompressor.h"
#include "texture/TextureExtractor.h"

namespace {

// An edge of the triangle, named by the positions (0..2) of its two corners, with its length in
// grid units.
struct PatchEdge {
    int a, b;
    float length;
};

// Texels along an edge: ceil(length x rate), or -1 when that is beyond what a
// patch may ask for (or not a number).
int64_t texelsAlong(float length, float rate)
{
    // Example: length 10.2 at rate 1 gives 11 texels; length 0 gives 0, a patch side without
    // texels, which layoutPatch and bakePatch handle on their own.
    const float texels = std::ceil(length * rate);
    if (!(texels >= 0.0f) || texels > float(TextureExtractor::kMaxPatchEdge)) return -1;
    return int64_t(texels);
}

Vec3f dividedBy(const Vec3f& a, float d) { return {a.x / d, a.y / d, a.z / d}; }

// Each channel as a byte: trunc(channel x 255) clamped to 0..255; a channel
// that is not a number gives 0.
uint8_t channelByte(float channel)
{
    // Example: 0.5 scales to 127.5 and truncates to 127; 1.2 scales past 255 and gives 255; any
    // negative value gives 0.
    const float scaled = channel * 255.0f;
    if (!(scaled > 0.0f)) return 0;
    if (scaled >= 255.0f) return 255;
    return uint8_t(scaled);
}

}  // namespace

// Corners are converted to grid coordinates first, so lengths, steps and origin are all in grid
// units and mySamplingRate counts texels per grid unit.
TextureExtractor::PatchLayout TextureExtractor::layoutPatch(const CompactTriangle& t) const
{
    PatchLayout layout;
    Vec3f g[3];
    for (int k = 0; k < 3; ++k) myOctreeTool->worldToGrid(myOutputMesh->myVertices[size_t(t.vertices[k])], g[k]);

    PatchEdge e[3] = {{0, 1, 0}, {1, 2, 0}, {2, 0, 0}};
    for (PatchEdge& edge : e) {
        const float squared = (g[edge.b] - g[edge.a]).squaredLength();
        edge.length = squared == 0.0f ? 0.0f : std::sqrt(squared);
    }
    // Shortest, middle, longest; ties keep the order e0, e1, e2.
    if (e[2].length < e[0].length) std::swap(e[2], e[0]);
    if (e[1].length < e[0].length) std::swap(e[1], e[0]);
    if (e[2].length < e[1].length) std::swap(e[2], e[1]);
    const PatchEdge& shortest = e[0];
    const PatchEdge& middle = e[1];

    // The two shorter edges of a triangle always share one corner, which becomes the origin o; u
    // is the far end of the shortest edge and v that of the middle one. Example: grid corners
    // (0,0,0), (4,0,0), (0,3,0) give e0 = 4, e1 = 5, e2 = 3; sorting yields shortest (2,0) and
    // middle (0,1), so o = 0, u = 2, v = 1.
    const int o = (shortest.a == middle.a || shortest.a == middle.b) ? shortest.a : shortest.b;
    const int u = shortest.a == o ? shortest.b : shortest.a;
    const int v = middle.a == o ? middle.b : middle.a;
    layout.corner[0] = o;
    layout.corner[1] = u;
    layout.corner[2] = v;

    const float rate = float(mySamplingRate);
    // The shortest edge sets the width and the middle edge the height; the longest edge runs from
    // u to v across the patch and never sizes it. Example at rate 2: lengths 3 and 4 give a 6 x 8
    // patch.
    const int64_t width = texelsAlong(shortest.length, rate);
    const int64_t height = texelsAlong(middle.length, rate);
    // A side that is NaN or over the edge limit, or too many texels in all, marks the layout
    // unusable; createTrianglePatch then leaves the triangle as it was and bakePatch returns null.
    if (width < 0 || height < 0 || width * height > kMaxPatchTexels) {
        layout.pixelsAvailable = false;
        return layout;
    }
    layout.width = int(width);
    layout.height = int(height);

    // Texel centres of the corners; a patch without texels still gets
    // finite coordinates (those of a one-texel patch).
    const float w = float(width > 0 ? width : 1), h = float(height > 0 ? height : 1);
    // Example for 6 x 8: o sits at (0.0833, 0.0625), u at (0.9167, 0.0625) and v at (0.0833,
    // 0.9375), the centres of the corner texels, so u runs along the width and v up the height.
    layout.local[0] = Vec2f(0.5f / w, 0.5f / h);
    layout.local[1] = Vec2f(1.0f - 0.5f / w, 0.5f / h);
    layout.local[2] = Vec2f(0.5f / w, 1.0f - 0.5f / h);

    layout.origin = g[o];
    // One step moves one texel along each side, so origin + (c + 0.5) stepU + (r + 0.5) stepV is
    // the grid point behind texel (c, r); a zero side gets a zero step, which bakePatch never
    // walks.
    layout.stepU = width > 0 ? dividedBy(g[u] - g[o], float(width)) : Vec3f(0, 0, 0);
    layout.stepV = height > 0 ? dividedBy(g[v] - g[o], float(height)) : Vec3f(0, 0, 0);
    // An out-of-range normal index keeps the layout's default normal, which texelColor then
    // samples and offsets with.
    if (t.normal >= 0 && size_t(t.normal) < myOutputMesh->myNormals.size())
        layout.normal = myOutputMesh->myNormals[size_t(t.normal)];
    return layout;
}

// Reorders the triangle so that its corner k is the layout's corner k, carrying its vertex and
// texture-coordinate indices along, and gives each corner the layout's local coordinate.
void TextureExtractor::applyLayout(CompactTriangle& t, const PatchLayout& layout)
{
    std::vector<Vec2f>& texCoords = myOutputMesh->myTexCoords;
    int32_t vertices[3], coords[3];
    // The new indices go to temporaries first: writing t in place would read corners already
    // overwritten by earlier iterations.
    for (int k = 0; k < 3; ++k) {
        const int corner = layout.corner[k];
        vertices[k] = t.vertices[corner];
        int32_t index = t.texCoords[corner];
        // A corner without a valid texture-coordinate index gets a new entry at the end; a valid
        // one is overwritten in place.
        if (index < 0 || size_t(index) >= texCoords.size()) {
            index = int32_t(texCoords.size());
            texCoords.push_back(layout.local[k]);
        } else {
            texCoords[size_t(index)] = layout.local[k];
        }
        coords[k] = index;
    }
    for (int k = 0; k < 3; ++k) {
        t.vertices[k] = vertices[k];
        t.texCoords[k] = coords[k];
    }
    // The change count is part of MeshSignature, so the draw cache rebuilds its arrays for the
    // rewritten triangle even when no array size changed.
    ++myOutputMesh->myChangeCount;
}

void TextureExtractor::texelColor(const Vec3f& p, const PatchLayout& layout, uint8_t out[4]) const
{
    float rgba[4] = {0, 0, 0, 0};
    // At quality 3, nine samples on a 3 x 3 grid half a texel step apart are averaged with weight
    // 2 - |offset| / sqrt 2: 2 at the centre, about 1.29 at the side neighbours and 1 at the
    // diagonals. A failed sample drops out of both the sum and the weights.
    if (myTextureQuality == 3) {
        float sum[4] = {0, 0, 0, 0};
        float weights = 0;
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
                const Vec3f q = p + layout.stepU * (float(i) / 2.0f) + layout.stepV * (float(j) / 2.0f);
                const float weight = 2.0f - 0.70710677f * std::sqrt(float(i * i + j * j));
                float sample[4];
                if (!sampleColor(q, layout.normal, sample)) continue;
                for (int c = 0; c < 4; ++c) sum[c] += weight * sample[c];
                weights += weight;
            }
        // If no sample succeeded the texel stays transparent black.
        if (weights > 0)
            for (int c = 0; c < 4; ++c) rgba[c] = sum[c] / weights;
    } else {
        float sample[4];
        if (sampleColor(p, layout.normal, sample))
            for (int c = 0; c < 4; ++c) rgba[c] = sample[c];
    }
    // The shadow test starts 0.1 along the normal, off the surface, toward a fixed point light; a
    // shadowed texel has all four channels, alpha too, scaled to 30%.
    if (myShadows) {
        static const Vec3f kLight(1000.0f, 1000.0f, 1000.0f);
        if (!isLit(p + layout.normal * 0.1f, kLight))
            for (float& c : rgba) c *= 0.3f;
    }
    for (int c = 0; c < 4; ++c) out[c] = channelByte(rgba[c]);
}

RefPointer<Image> TextureExtractor::bakePatch(const PatchLayout& layout, bool compressUniform) const
{
    if (!layout.pixelsAvailable) return {};
    const int width = layout.width, height = layout.height;
    RefPointer<Image> image = new Image;
    // Only uniform compression turns an empty patch into one texel; otherwise the image keeps its
    // zero side and no texel is baked.
    if (compressUniform && (width == 0 || height == 0)) {
        // A patch without texels: one transparent black texel.
        const int one[2] = {1, 1};
        if (!image->set(one, 4, nullptr)) throw std::bad_alloc();
        std::memset(image->myData, 0, 4);
        return image;
    }
    const int size[2] = {width, height};
    if (!image->set(size, 4, nullptr)) throw std::bad_alloc();
    if (width == 0 || height == 0) return image;

    // Texel centres by repeated addition, the same additions in both passes.
    const Vec3f first = layout.origin + layout.stepU * 0.5f + layout.stepV * 0.5f;
    // Texels in row r before coveredTexels(r, width, height) are baked when covered is true and
    // the rest when it is false, so the two calls together bake each texel once.
    auto bakeTexels = [&](bool covered) {
        Vec3f rowStart = first;
        for (int r = 0; r < height; ++r) {
            const int n = coveredTexels(r, width, height);
            Vec3f p = rowStart;
            uint8_t* texel = image->pixel(0, r);
            for (int c = 0; c < width; ++c, texel += 4) {
                if ((c < n) == covered) texelColor(p, layout, texel);
                p += layout.stepU;
            }
            rowStart += layout.stepV;
        }
    };
    // The covered texels are baked first so a uniform patch can collapse to one texel of that
    // colour before the second pass is spent; a 1 x 1 patch has nothing to gain from it.
    bakeTexels(true);
    if (compressUniform && !(width == 1 && height == 1)) {
        uint8_t colour[4];
        if (TextureCompressor::isUniform(image.get(), colour)) {
            RefPointer<Image> single = new Image;
            const int one[2] = {1, 1};
            if (!single->set(one, 4, nullptr)) return {};
            std::memcpy(single->myData, colour, 4);
            return single;
        }
    }
    bakeTexels(false);
    return image;
}

// The triangle is rewritten only after the layout succeeded; here the bake never collapses a
// uniform patch.
RefPointer<Image> TextureExtractor::createTrianglePatch(CompactTriangle& t)
{
    const PatchLayout layout = layoutPatch(t);
    if (!layout.pixelsAvailable) return {};
    applyLayout(t, layout);
    return bakePatch(layout, false);
}
