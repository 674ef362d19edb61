// The images decoded for one scene are bounded together: the library keeps
// every one of them, so the one that would pass the bound is refused, named
// with its size, and no more are decoded.

#include <gtest/gtest.h>

#include <string>

#include <Inventor/SbImage.h>
#include <Inventor/SbVec2s.h>

#include "intake/ImageReadGuard.h"
#include "intake/InventorLibrary.h"
#include "tests/TestImageFiles.h"
#include "tests/TestTempDir.h"

using namespace test_images;

namespace {

int widthOf(const SbImage& image)
{
    SbVec2s size;
    int components = 0;
    image.getValue(size, components);
    return size[0];
}

}  // namespace

TEST(ImageReadGuard, TheImagesOfASessionAreBoundedTogetherAndTheOneOverTheBoundIsNamed)
{
    initInventorLibrary();
    TestTempDir dir("morvendil-guard");
    const std::string path = dir.write("image.png", pngImage(1024, 1024, 2, 8).bytes);  // 3 MB of pixels
    takeImageReadRefusal();
    {
        // Room for two of them, not three.
        const ImageDecodeSession session(8 << 20);
        for (int i = 0; i < 2; ++i) {
            SbImage image;
            ASSERT_TRUE(image.readFile(path.c_str()));
            EXPECT_EQ(widthOf(image), 1024);
        }
        EXPECT_EQ(takeImageReadRefusal(), "");
        SbImage third;
        third.readFile(path.c_str());
        EXPECT_EQ(widthOf(third), 0);
        EXPECT_EQ(takeImageReadRefusal(), "image \"" + path +
                                              "\" of 1024 x 1024 pixels of 3 components (3 MB) takes the images "
                                              "decoded for the scene past 8 MB");
    }
    // A new session starts its count anew.
    const ImageDecodeSession session(8 << 20);
    SbImage image;
    ASSERT_TRUE(image.readFile(path.c_str()));
    EXPECT_EQ(widthOf(image), 1024);
    EXPECT_EQ(takeImageReadRefusal(), "");
}
