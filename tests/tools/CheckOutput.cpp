// morvendil-check-output MODEL ATLAS: checks a written textured model the way
// a client would see it. Coin must read MODEL with triangles, all of them
// textured with an image of the atlas's size, and libpng must decode ATLAS
// completely as a square PNG with power-of-two edges. The texture
// coordinates must lie in the atlas and fit the bake: every triangle has a
// patch of its own or shares a whole patch with pixel-equal ones, so two
// texture triangles either are the same or cover no texel centre in common
// (coordinates taken from the wrong corners span foreign patches and
// overlap). Exit 0 when all holds, 1 (with the reasons on standard error)
// otherwise.

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/VRMLnodes/SoVRMLImageTexture.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using TexturePoint = std::array<float, 2>;
using TextureTriangle = std::array<TexturePoint, 3>;

struct Tally {
    long long triangles = 0, textured = 0;
    int width = 0, height = 0;
    std::vector<TextureTriangle> textureTriangles;
};

void countTriangle(void* data, SoCallbackAction* action, const SoPrimitiveVertex* a, const SoPrimitiveVertex* b,
                   const SoPrimitiveVertex* c)
{
    Tally& tally = *static_cast<Tally*>(data);
    ++tally.triangles;
    TextureTriangle corners;
    int k = 0;
    for (const SoPrimitiveVertex* corner : {a, b, c}) {
        const SbVec4f& t = corner->getTextureCoords();
        corners[size_t(k++)] = {t[0], t[1]};
    }
    tally.textureTriangles.push_back(corners);
    SbVec2s size;
    int components = 0;
    if (action->getTextureImage(size, components) != nullptr) {
        ++tally.textured;
        tally.width = size[0];
        tally.height = size[1];
    }
}

bool readModel(const char* path, Tally& tally)
{
    SoInput input;
    if (!input.openFile(path)) {
        std::fprintf(stderr, "%s: cannot open\n", path);
        return false;
    }
    SoSeparator* root = SoDB::readAll(&input);
    if (!root) {
        std::fprintf(stderr, "%s: Coin cannot read it\n", path);
        return false;
    }
    root->ref();
    SoCallbackAction action;
    action.addTriangleCallback(SoShape::getClassTypeId(), countTriangle, &tally);
    action.apply(root);
    root->unref();
    return true;
}

bool isPowerOfTwo(unsigned n) { return n > 0 && (n & (n - 1)) == 0; }

double edge(const TexturePoint& a, const TexturePoint& b, double x, double y)
{
    return (double(b[0]) - a[0]) * (y - a[1]) - (double(b[1]) - a[1]) * (x - a[0]);
}

// Every texture coordinate in [0, 1], and no texel centre of a width x height
// atlas strictly inside two texture triangles that differ. Stops at the first
// fault, which it reports for `path`.
bool texturePatchesFit(const char* path, const std::vector<TextureTriangle>& triangles, int width, int height)
{
    for (size_t i = 0; i < triangles.size(); ++i)
        for (const TexturePoint& p : triangles[i])
            if (!(p[0] >= 0 && p[0] <= 1 && p[1] >= 0 && p[1] <= 1)) {
                std::fprintf(stderr, "%s: triangle %zu has texture coordinates (%g, %g) outside the atlas\n", path,
                             i, double(p[0]), double(p[1]));
                return false;
            }
    // Triangles with the same corners (in any order) show one shared patch.
    std::map<TextureTriangle, int> patchOf;
    std::vector<int> owner(size_t(width) * size_t(height), -1);
    std::vector<size_t> firstTriangle;
    for (size_t i = 0; i < triangles.size(); ++i) {
        TextureTriangle key = triangles[i];
        std::sort(key.begin(), key.end());
        const auto [entry, added] = patchOf.try_emplace(key, int(firstTriangle.size()));
        if (added) firstTriangle.push_back(i);
        const int patch = entry->second;
        const TextureTriangle& t = triangles[i];
        const double area = edge(t[0], t[1], t[2][0], t[2][1]);
        if (area == 0) continue;
        const double sign = area > 0 ? 1 : -1;
        const float u0 = std::min({t[0][0], t[1][0], t[2][0]}), u1 = std::max({t[0][0], t[1][0], t[2][0]});
        const float v0 = std::min({t[0][1], t[1][1], t[2][1]}), v1 = std::max({t[0][1], t[1][1], t[2][1]});
        const int x0 = std::max(0, int(u0 * float(width)) - 1), x1 = std::min(width - 1, int(u1 * float(width)));
        const int y0 = std::max(0, int(v0 * float(height)) - 1), y1 = std::min(height - 1, int(v1 * float(height)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double cx = (x + 0.5) / width, cy = (y + 0.5) / height;
                if (sign * edge(t[0], t[1], cx, cy) <= 0 || sign * edge(t[1], t[2], cx, cy) <= 0 ||
                    sign * edge(t[2], t[0], cx, cy) <= 0)
                    continue;
                int& texel = owner[size_t(y) * size_t(width) + size_t(x)];
                if (texel >= 0 && texel != patch) {
                    std::fprintf(stderr,
                                 "%s: triangles %zu and %zu overlap at atlas texel (%d, %d) without sharing a "
                                 "patch: texture coordinates from the wrong corners?\n",
                                 path, firstTriangle[size_t(texel)], i, x, y);
                    return false;
                }
                texel = patch;
            }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: morvendil-check-output MODEL ATLAS.png\n", stderr);
        return 2;
    }
    const char* modelPath = argv[1];
    const char* atlasPath = argv[2];
    bool ok = true;

    png_image atlas{};
    atlas.version = PNG_IMAGE_VERSION;
    std::vector<png_byte> pixels;
    if (!png_image_begin_read_from_file(&atlas, atlasPath)) {
        std::fprintf(stderr, "%s: not a PNG file: %s\n", atlasPath, atlas.message);
        ok = false;
    } else {
        atlas.format = PNG_FORMAT_RGBA;
        pixels.resize(PNG_IMAGE_SIZE(atlas));
        if (!png_image_finish_read(&atlas, nullptr, pixels.data(), 0, nullptr)) {
            std::fprintf(stderr, "%s: the PNG does not decode: %s\n", atlasPath, atlas.message);
            ok = false;
        } else if (atlas.width != atlas.height || !isPowerOfTwo(atlas.width)) {
            std::fprintf(stderr, "%s: %u x %u is no square of power-of-two edges\n", atlasPath, atlas.width,
                         atlas.height);
            ok = false;
        }
    }

    SoDB::init();
    // Read the texture with the model, as a client does before it draws.
    SoVRMLImageTexture::setDelayFetchURL(FALSE);
    Tally tally;
    if (!readModel(modelPath, tally)) {
        ok = false;
    } else {
        std::printf("%s: %lld triangles, %lld textured with a %d x %d image\n", modelPath, tally.triangles,
                    tally.textured, tally.width, tally.height);
        if (tally.triangles == 0) {
            std::fprintf(stderr, "%s: no triangles\n", modelPath);
            ok = false;
        } else if (tally.textured != tally.triangles) {
            std::fprintf(stderr, "%s: %lld of %lld triangles carry no texture\n", modelPath,
                         tally.triangles - tally.textured, tally.triangles);
            ok = false;
        } else if (ok && (unsigned(tally.width) != atlas.width || unsigned(tally.height) != atlas.height)) {
            std::fprintf(stderr, "%s: its texture is %d x %d, the atlas %u x %u\n", modelPath, tally.width,
                         tally.height, atlas.width, atlas.height);
            ok = false;
        } else if (ok && !texturePatchesFit(modelPath, tally.textureTriangles, tally.width, tally.height)) {
            ok = false;
        }
    }
    if (ok) std::printf("%s: a %u x %u PNG\n", atlasPath, atlas.width, atlas.height);
    return ok ? 0 : 1;
}
