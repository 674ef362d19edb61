// Texture images that crash, abort or hang the image decoder, named by a
// plain text scene the screen vouches for: the load refuses the scene,
// naming the image and what happened, and the program lives on. Each load
// runs in a child of the test with a time limit, so that a decoder fault the
// loader lets through fails its row instead of ending the test run.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/MorvendixScene.h"
#include "intake/InventorLibrary.h"
#include "tests/TestImageFiles.h"
#include "tests/TestRequirement.h"
#include "tests/pipeline/test_child_process.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace child_process_test;
using namespace scene_load_test;
using namespace test_images;

namespace {

std::string texturedScene(const std::string& image)
{
    return inventorFile("Separator { Texture2 { filename \"" + image +
                        "\" } Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] } "
                        "IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] } }");
}

// A PNG whose tEXt chunk after the image data is cut at `offset` bytes from
// the chunk's start (beyond it: into the end chunk).
std::string pngCutAfterImageData(size_t offset)
{
    const Png png = pngImage(8, 8, 2, 8, true);
    for (size_t i = 0; i < png.types.size(); ++i)
        if (png.types[i] == "tEXt") return png.bytes.substr(0, png.starts[i] + offset);
    return {};
}

// An uncompressed RGBA TIFF whose compression field says LZW: the decoder's
// fallback after the failed read frees its buffer twice.
std::string tiffWithWrongCompression()
{
    std::string bytes = tiffImage(4, 4, 2, 4);
    // Entry 3 of the directory (after the 8-byte header and the count) is
    // the compression; its value sits 8 bytes into the entry.
    bytes.replace(8 + 2 + 3 * 12 + 8, 2, le16(5));
    return bytes;
}

struct Case {
    const char* name;
    const char* image;  // file name, its extension as the decoder needs it
    std::function<std::string()> bytes;
    const char* fault;  // what the refusal says; nullptr: the scene loads
};

TEST(ImageDecodeFaults, ImagesThatCrashOrHangTheDecoderRefuseTheSceneNamingThem)
{
    initInventorLibrary();
    MORVENDIL_TEST_NEEDS(imageDecoderAvailable(), "libsimage cannot be loaded");
    const size_t textData = 8 + 10;  // inside "Comment\0..."
    const size_t textCrc = 8 + 44 + 2;
    const size_t endChunk = 8 + 44 + 4;
    const std::vector<Case> cases = {
        {"PNG cut inside a text chunk after the image data", "cut.png", [&] { return pngCutAfterImageData(textData); },
         "without reading or storing anything"},
        {"PNG cut inside that chunk's checksum", "cut.png", [&] { return pngCutAfterImageData(textCrc); },
         "without reading or storing anything"},
        {"PNG cut inside its end chunk", "cut.png", [&] { return pngCutAfterImageData(endChunk + 2); },
         "without reading or storing anything"},
        {"run-length TGA header without pixel data", "empty.tga",
         [] { return tgaImage(4, 4, 3, true).substr(0, 18); }, "crashed on it (signal 6"},
        {"TIFF with a wrong compression field", "twice.tif", tiffWithWrongCompression, "crashed on it (signal 6"},
        {"whole PNG with a text chunk after the image data", "whole.png",
         [] { return pngImage(8, 8, 2, 8, true).bytes; }, nullptr},
        {"OS/2 1.x bitmap of 16 x 16", "os2.bmp", [] { return os2Bitmap(16, 16); }, nullptr},
        // The largest side allowed, in the header's claim and in the decoder's result alike.
        {"PNG of 16384 x 1", "wide.png", [] { return pngImage(16384, 1, 2, 8).bytes; }, nullptr},
        {"PNG of 1 x 16384", "tall.png", [] { return pngImage(1, 16384, 0, 8).bytes; }, nullptr},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        dir.write(row.image, row.bytes());
        const std::string scene = dir.write("scene.iv", texturedScene(row.image));
        ChildLimits limits;
        limits.memoryKb = 2L * 1024 * 1024;
        limits.seconds = 60;
        limits.stderrPath = (dir.path() / "stderr.txt").string();
        const ChildResult result = runInChild(
            [&] {
                RefPointer<MorvendixScene> loaded = new MorvendixScene;
                const bool read = loaded->readInventorScene(scene);
                const bool refusedNamingIt = !read && loaded->loadFailure().find(row.image) != std::string::npos;
                return read && loaded->myNumTriangles == 1 ? 0 : refusedNamingIt ? 1 : 2;
            },
            limits);
        std::ifstream in(limits.stderrPath);
        std::stringstream errors;
        errors << in.rdbuf();
        ASSERT_NE(result.kind, ChildResult::Kind::NotStarted) << result.how;
        if (!row.fault) {
            EXPECT_TRUE(result.exitedWith(0)) << result.how << "\n" << errors.str();
            continue;
        }
        EXPECT_TRUE(result.exitedWith(1)) << result.how << "\n" << errors.str();
        EXPECT_NE(errors.str().find(row.fault), std::string::npos) << errors.str();
        EXPECT_NE(errors.str().find(dir.path().string() + "/scene.iv: image"), std::string::npos) << errors.str();
        // Processor time: a loop the watch should have ended burns it; the wall
        // time grows with the machine's load (the child's limit bounds a hang).
        EXPECT_LT(result.processorSeconds, 30.0) << "the refusal took too long";
    }
}

}  // namespace
