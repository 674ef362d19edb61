// Images decoded through the library's image read (which the guard hands to
// a child process) against the decoder called here directly: the same size,
// components and bytes for valid images of every format the decoder reads;
// and the size each header claims is never more than the decoder makes, so
// the bound on a scene's images, judged on the claims, refuses no scene
// whose decoded images stay within it.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Inventor/SbImage.h>
#include <Inventor/SbVec2s.h>

#include "intake/ImageHeaderSize.h"
#include "intake/InventorLibrary.h"
#include "tests/TestImageFiles.h"
#include "tests/TestJpegImage.h"
#include "tests/TestRequirement.h"
#include "tests/TestTempDir.h"

using namespace test_images;

namespace {

struct Direct {
    int width = 0, height = 0, components = 0;
    std::vector<unsigned char> pixels;
    bool decoded = false;
};

// The decoder run in this process: safe for the valid files of this test.
Direct decodeDirectly(const std::string& path)
{
    using ReadImage = unsigned char* (*)(const char*, int*, int*, int*);
    using FreeImage = void (*)(unsigned char*);
    static void* library = dlopen(imageDecoderLibraryName(), RTLD_NOW | RTLD_LOCAL);
    Direct result;
    if (!library) return result;
    const auto read = reinterpret_cast<ReadImage>(dlsym(library, "simage_read_image"));
    const auto release = reinterpret_cast<FreeImage>(dlsym(library, "simage_free_image"));
    unsigned char* pixels = read(path.c_str(), &result.width, &result.height, &result.components);
    if (!pixels) return result;
    result.decoded = true;
    result.pixels.assign(pixels, pixels + size_t(result.width) * size_t(result.height) * size_t(result.components));
    release(pixels);
    return result;
}

struct Row {
    const char* name;
    const char* file;
    std::string bytes;
    int components;  // what the decoder makes of it
};

TEST(ImageDecodeDifferential, ValidImagesOfEveryFormatDecodeAsTheDecoderItselfDecodesThem)
{
    initInventorLibrary();
    MORVENDIL_TEST_NEEDS(imageDecoderAvailable(), "libsimage cannot be loaded");
    // Odd sizes, so that row padding and strides show.
    const std::vector<Row> rows = {
        {"PNG grey", "grey.png", pngImage(13, 7, 0, 8).bytes, 1},
        {"PNG grey and alpha", "ga.png", pngImage(13, 7, 4, 8).bytes, 2},
        {"PNG RGB", "rgb.png", pngImage(13, 7, 2, 8).bytes, 3},
        {"PNG RGBA", "rgba.png", pngImage(13, 7, 6, 8).bytes, 4},
        {"PNG palette", "palette.png", pngImage(13, 7, 3, 8).bytes, 3},
        {"PNG 16-bit RGB", "deep.png", pngImage(13, 7, 2, 16).bytes, 3},
        {"PNG 16-bit grey and alpha", "deepga.png", pngImage(13, 7, 4, 16).bytes, 2},
        {"JPEG grey", "grey.jpg", jpegImage(21, 11, 1), 1},
        {"JPEG RGB", "rgb.jpg", jpegImage(21, 11, 3), 3},
        {"GIF", "image.gif", gifImage(23, 9), 4},
        {"TIFF grey", "grey.tif", tiffImage(13, 7, 1, 1), 1},
        {"TIFF RGB", "rgb.tif", tiffImage(13, 7, 2, 3), 3},
        {"TIFF RGBA", "rgba.tif", tiffImage(13, 7, 2, 4), 4},
        {"TIFF palette", "palette.tif", tiffImage(13, 7, 3, 1), 3},
        {"TGA raw RGB", "raw.tga", tgaImage(13, 7, 3, false), 3},
        {"TGA raw RGBA", "rawa.tga", tgaImage(13, 7, 4, false), 4},
        {"TGA run-length RGB", "rle.tga", tgaImage(13, 7, 3, true), 3},
        {"TGA run-length RGBA", "rlea.tga", tgaImage(13, 7, 4, true), 4},
        {"SGI RGB grey", "grey.rgb", sgiImage(13, 7, 1, false), 1},
        {"SGI RGB raw", "raw.rgb", sgiImage(13, 7, 3, false), 3},
        {"SGI RGB run-length RGBA", "rle.rgba", sgiImage(213, 7, 4, true), 4},
        {"PIC", "image.pic", picImage(13, 7), 3},
        {"PNG of 1024 x 1024", "large.png", pngImage(1024, 1024, 6, 8).bytes, 4},
    };
    TestTempDir dir("morvendil-image-decode");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.write(row.file, row.bytes);
        const Direct direct = decodeDirectly(path);
        ASSERT_TRUE(direct.decoded) << "the fixture does not decode";
        EXPECT_EQ(direct.components, row.components);
        const ImageHeaderSize claim = readImageHeaderSize(path);
        ASSERT_TRUE(claim.known);
        EXPECT_EQ(claim.width * claim.height, (long long)direct.width * direct.height);
        EXPECT_LE(claim.components, direct.components);
        SbImage image;
        ASSERT_TRUE(image.readFile(SbString(path.c_str())));
        SbVec2s size;
        int components = 0;
        const unsigned char* pixels = image.getValue(size, components);
        ASSERT_EQ(size[0], direct.width);
        ASSERT_EQ(size[1], direct.height);
        ASSERT_EQ(components, direct.components);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(std::memcmp(pixels, direct.pixels.data(), direct.pixels.size()), 0);
    }
}

// A file the decoder cannot read leaves the image empty, as the library's
// own read would, and the caller is told so.
TEST(ImageDecodeDifferential, FilesTheDecoderDeclinesReadAsNoImage)
{
    initInventorLibrary();
    MORVENDIL_TEST_NEEDS(imageDecoderAvailable(), "libsimage cannot be loaded");
    TestTempDir dir("morvendil-image-decode");
    for (const std::string name : {"garbage.png", "bitmap.bmp"}) {
        SCOPED_TRACE(name);
        const std::string path =
            dir.write(name, name == "bitmap.bmp" ? os2Bitmap(16, 16) : std::string("not an image at all"));
        EXPECT_FALSE(decodeDirectly(path).decoded);
        SbImage image;
        image.readFile(SbString(path.c_str()));
        SbVec2s size;
        int components = 0;
        image.getValue(size, components);
        EXPECT_EQ(size[0] * size[1], 0);
    }
}

}  // namespace
