// Images of every format the decoder reads, cut short and mutated, named by
// text, binary and VRML97 scenes and loaded each in a child of the test: the
// load must load the scene or refuse it naming an image, and never crash or
// hang. MORVENDIL_IMAGE_FUZZ_CASES sets how many cases run (a campaign of
// thousands by hand; the default keeps the suite's time).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/MorvendixScene.h"
#include "intake/InventorLibrary.h"
#include "tests/TestImageFiles.h"
#include "tests/TestJpegImage.h"
#include "tests/TestRequirement.h"
#include "tests/pipeline/test_child_process.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace child_process_test;
using namespace scene_load_test;
using namespace test_images;

namespace {

// A fixed seed makes every run draw the same cases in the same order, so a failing case number can
// be run again.
constexpr unsigned kSeed = 20261217;
constexpr int kDefaultCases = 120;

// A valid image to mutate, with the extension the decoder chooses its format by.
struct Seed {
    const char* extension;
    std::string bytes;
};

std::vector<Seed> seedImages()
{
    return {
        {"png", pngImage(9, 7, 0, 8).bytes},       {"png", pngImage(9, 7, 2, 8, true).bytes},
        {"png", pngImage(9, 7, 3, 8).bytes},       {"png", pngImage(9, 7, 4, 16).bytes},
        {"png", pngImage(9, 7, 6, 8, true).bytes}, {"jpg", jpegImage(17, 9, 1)},
        {"jpg", jpegImage(17, 9, 3)},              {"gif", gifImage(11, 6)},
        {"tif", tiffImage(9, 7, 1, 1)},            {"tif", tiffImage(9, 7, 2, 3)},
        {"tif", tiffImage(9, 7, 2, 4)},            {"tif", tiffImage(9, 7, 3, 1)},
        {"tga", tgaImage(9, 7, 3, false)},         {"tga", tgaImage(9, 7, 4, true)},
        {"rgb", sgiImage(9, 7, 3, false)},         {"rgb", sgiImage(9, 7, 4, true)},
        {"pic", picImage(9, 7)},                   {"bmp", os2Bitmap(9, 7)},
    };
}

// Cuts, byte changes and extreme values in the header's fields.
std::string mutate(const std::string& seed, std::mt19937& random)
{
    std::string bytes = seed;
    // One to three edits; a cut to zero bytes ends the edits early, since no position can be
    // chosen in an empty string.
    const int edits = 1 + int(random() % 3);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
        // Most of what a decoder trusts sits in the first bytes.
        const size_t at = random() % 2 ? random() % std::min<size_t>(bytes.size(), 64) : random() % bytes.size();
        switch (random() % 6) {
        case 0:
            // Truncation at at; with at 0 the image becomes empty and the loop stops.
            bytes.resize(at);
            break;
        case 1:
            bytes[at] = char(random() % 256);
            break;
        case 2:
            bytes[at] = char(random() % 2 ? 0x00 : 0xFF);
            break;
        case 3: {
            // An extreme value is written as four bytes in either byte order over the bytes at at,
            // cut at the end of the image: with two bytes left, only the first two bytes of the
            // field are written and the length is unchanged.
            static const uint32_t extremes[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
            const uint32_t value = extremes[random() % (sizeof extremes / sizeof extremes[0])];
            const std::string field = random() % 2 ? le32(value) : be32(value);
            bytes.replace(at, std::min<size_t>(field.size(), bytes.size() - at), field.substr(0, bytes.size() - at));
            break;
        }
        case 4:
            // Erases 1 to 16 bytes; erase stops at the end of the string.
            bytes.erase(at, 1 + random() % 16);
            break;
        default:
            // Duplicates up to 32 bytes starting at at, in place, so the image grows.
            bytes.insert(at, bytes.substr(at, 1 + random() % 32));
            break;
        }
    }
    return bytes;
}

const char* const kTriangle = "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] } "
                              "IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }";

// Each image gets its own separator with its own textured triangle, so every image is decoded on
// load.
std::string inventorScene(const std::vector<std::string>& images)
{
    std::string body = "Separator { ";
    for (const std::string& image : images)
        body += "Separator { Texture2 { filename \"" + image + "\" } " + kTriangle + " } ";
    return inventorFile(body + "}");
}

// The same scene in VRML97 form, with each image named by an ImageTexture url.
std::string vrml97Scene(const std::vector<std::string>& images)
{
    std::string text = "#VRML V2.0 utf8\n\n";
    for (const std::string& image : images)
        text += "Shape { appearance Appearance { texture ImageTexture { url \"" + image +
                "\" } } geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] } "
                "coordIndex [ 0, 1, 2, -1 ] } }\n";
    return text;
}

TEST(ImageFuzz, MutatedImagesNeverCrashOrHangTheLoader)
{
    initInventorLibrary();
    MORVENDIL_TEST_NEEDS(imageDecoderAvailable(), "libsimage cannot be loaded");
    const char* requested = std::getenv("MORVENDIL_IMAGE_FUZZ_CASES");
    // Only a positive number in the variable is used; an unset, zero, negative or non-numeric
    // value gives the default.
    const int cases = requested && std::atoi(requested) > 0 ? std::atoi(requested) : kDefaultCases;
    const std::vector<Seed> seeds = seedImages();
    std::mt19937 random(kSeed);
    int loaded = 0, refused = 0;
    double slowest = 0;
    std::string slowestCase;
    for (int run = 0; run < cases; ++run) {
        TempDir dir;
        std::vector<std::string> images;
        const int count = 1 + int(random() % 3);
        for (int i = 0; i < count; ++i) {
            const Seed& seed = seeds[random() % seeds.size()];
            const std::string name = "image" + std::to_string(i) + "." + seed.extension;
            // The first image is always mutated; the others now and then.
            dir.write(name, i == 0 || random() % 2 ? mutate(seed.bytes, random) : seed.bytes);
            images.push_back(name);
        }
        std::string scene;
        switch (random() % 3) {
        case 0:
            scene = dir.write("scene.iv", inventorScene(images));
            break;
        case 1: {
            // Written by the library from text whose names it cannot find
            // here, so that it decodes nothing while writing.
            const std::string bytes = binaryScene(inventorScene(images));
            ASSERT_FALSE(bytes.empty());
            scene = dir.write("scene.iv", bytes);
            break;
        }
        default:
            scene = dir.write("scene.wrl", vrml97Scene(images));
            break;
        }
        ChildLimits limits;
        limits.memoryKb = 2L * 1024 * 1024;
        limits.seconds = 120;
        limits.stderrPath = (dir.path() / "stderr.txt").string();
        const auto start = std::chrono::steady_clock::now();
        const ChildResult result = runInChild(
            [&] {
                RefPointer<MorvendixScene> load = new MorvendixScene;
                if (load->readInventorScene(scene)) return 0;
                // Exit 1 only for a refusal that names an image; any other refusal exits 2, and a
                // crash, abort or timeout gives no exit code at all, so each of these fails the
                // row.
                return load->loadFailure().find(": image \"") != std::string::npos ? 1 : 2;
            },
            limits);
        // Wall time, measured in the parent around the whole child run, kept only to report the
        // slowest case.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds > slowest) {
            slowest = seconds;
            // The slowest case is named by its number, its first image and the scene file's base
            // name after the last slash.
            slowestCase = std::to_string(run) + " (" + images[0] + " of " + scene.substr(scene.rfind('/') + 1) + ")";
        }
        ASSERT_NE(result.kind, ChildResult::Kind::NotStarted) << result.how;
        std::ifstream in(limits.stderrPath);
        std::stringstream errors;
        errors << in.rdbuf();
        EXPECT_TRUE(result.exitedWith(0) || result.exitedWith(1))
            << "case " << run << " (" << images[0] << " of " << scene << "): " << result.how << "\n"
            << errors.str().substr(0, 2000);
        loaded += result.exitedWith(0);
        refused += result.exitedWith(1);
        // The run stops at the first failing case, so the message above names it and the later
        // draws that depend on it are not run.
        if (HasFailure()) break;
    }
    // The summary prints whether or not the test passed, giving the split between loaded and
    // refused scenes.
    std::printf("image fuzz: %d cases, %d loaded, %d refused, slowest %.2f s (case %s)\n", cases, loaded, refused,
                slowest, slowestCase.c_str());
}

}  // namespace
