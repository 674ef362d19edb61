// morvendil-check-output MODEL ATLAS: checks a written textured model the way
// a client would see it. Coin must read MODEL with triangles, all of them
// textured with an image of the atlas's size, and libpng must decode ATLAS
// completely as a square PNG with power-of-two edges. Exit 0 when all holds,
// 1 (with the reasons on standard error) otherwise.

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/VRMLnodes/SoVRMLImageTexture.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>
#include <png.h>

#include <cstdio>
#include <vector>

namespace {

struct Tally {
    long long triangles = 0, textured = 0;
    int width = 0, height = 0;
};

void countTriangle(void* data, SoCallbackAction* action, const SoPrimitiveVertex*, const SoPrimitiveVertex*,
                   const SoPrimitiveVertex*)
{
    Tally& tally = *static_cast<Tally*>(data);
    ++tally.triangles;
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
        }
    }
    if (ok) std::printf("%s: a %u x %u PNG\n", atlasPath, atlas.width, atlas.height);
    return ok ? 0 : 1;
}
