// The images decoded for one scene are bounded together: the library keeps
// every one of them, so the one that would pass the bound is refused, named
// with its size, and no more are decoded. The size its header claims is
// judged first, so an image that would pass the bound is not decoded at all.

#include <gtest/gtest.h>

#include <string>

#include <Inventor/SbImage.h>
#include <Inventor/SbVec2s.h>

#include "intake/ImageReadGuard.h"
#include "intake/InventorLibrary.h"
#include "tests/TestImageFiles.h"
#include "tests/TestRequirement.h"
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

TEST(ImageReadGuard, AnImageWhoseHeaderClaimsPastTheBoundIsRefusedWithoutBeingDecoded)
{
    initInventorLibrary();
    MORVENDIL_TEST_NEEDS(imageDecoderAvailable(), "libsimage cannot be loaded");
    TestTempDir dir("morvendil-guard");
    const std::string whole = dir.write("whole.png", pngImage(1024, 1024, 2, 8).bytes);  // 3 MB of pixels
    // The same header, and an image data chunk whose bytes are missing: the
    // file checks pass it, and the decoder declines it.
    const Png png = pngImage(1024, 1024, 2, 8);
    const std::string cut = dir.write("cut.png", png.bytes.substr(0, png.imageData() + 8));
    takeImageReadRefusal();
    {
        // Within the bound it goes to the decoder, which leaves it without an
        // image, and the read goes on.
        const ImageDecodeSession session(8 << 20);
        SbImage image;
        image.readFile(cut.c_str());
        EXPECT_EQ(widthOf(image), 0);
        EXPECT_EQ(takeImageReadRefusal(), "");
    }
    const ImageDecodeSession session(8 << 20);
    for (int i = 0; i < 2; ++i) {
        SbImage image;
        ASSERT_TRUE(image.readFile(whole.c_str()));
        EXPECT_EQ(widthOf(image), 1024);
    }
    EXPECT_EQ(takeImageReadRefusal(), "");
    // Past it, its claim refuses it: the decoder would have declined it.
    SbImage third;
    third.readFile(cut.c_str());
    EXPECT_EQ(widthOf(third), 0);
    EXPECT_EQ(takeImageReadRefusal(), "image \"" + cut +
                                          "\" of 1024 x 1024 pixels of 3 components (3 MB) takes the images "
                                          "decoded for the scene past 8 MB");
}
