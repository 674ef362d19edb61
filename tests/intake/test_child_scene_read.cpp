// The trial load's watch on its child: a child at work is left to finish,
// one that makes no progress is ended, whatever the kind of input it reads.

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include <Inventor/SoInput.h>

#include "intake/ChildSceneRead.h"
#include "intake/ImageDecodeChild.h"
#include "intake/InventorLibrary.h"
#include "tests/TestCompression.h"
#include "tests/TestImageFiles.h"
#include "tests/TestTempDir.h"

using namespace test_compression;
using namespace test_images;

namespace {

// Reads a file through the library's input a byte at a time, pausing after
// every 64 KiB it gets: the reader's pace, not the file's, sets how long.
bool readSlowly(const std::string& path)
{
    SoInput input;
    if (!input.openFile(path.c_str())) return false;
    long long got = 0;
    for (char c; input.get(c);)
        if (++got % (64 << 10) == 0) usleep(40000);
    return got > 0;
}

// A PNG of one colour, RGB, its image data compressed: a small file of many pixels.
std::string plainPng(int width, int height)
{
    std::string rows;
    for (int y = 0; y < height; ++y) rows += '\0' + std::string(size_t(width) * 3, char(0x80));
    std::string data(compressBound(uLong(rows.size())), '\0');
    uLongf length = uLongf(data.size());
    compress2(reinterpret_cast<Bytef*>(data.data()), &length, reinterpret_cast<const Bytef*>(rows.data()),
              uLong(rows.size()), 9);
    data.resize(length);
    auto chunk = [](const std::string& type, const std::string& body) {
        return be32(uint32_t(body.size())) + type + body + be32(crc32(type + body));
    };
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", be32(uint32_t(width)) + be32(uint32_t(height)) + std::string("\x08\x02\0\0\0", 5)) +
           chunk("IDAT", data) + chunk("IEND", "");
}

}  // namespace

TEST(ChildSceneRead, AReaderExpandingASmallCompressedFileIsNotStalledAndOneDoingNothingIs)
{
    initInventorLibrary();
    TestTempDir dir("morvendil-child");
    // A few hundred bytes on disk, read at once; 4 MB for the reader.
    const std::string text = "#Inventor V2.1 ascii\n\n" + std::string(4 << 20, ' ') + "Separator { }\n";
    const std::string bz2 = dir.write("spaces.iv.bz2", bzipped(text));
    const std::string gz = dir.write("spaces.iv.gz", gzipped(text));
    ChildLoadLimits limits;
    limits.stallSeconds = 1;  // the slow reads take some 2.5 s
    struct Case {
        const char* name;
        std::function<bool()> load;
        bool stalls;
    };
    const Case cases[] = {
        {"bzip2 file read slowly", [&] { return readSlowly(bz2); }, false},
        {"gzip file read slowly", [&] { return readSlowly(gz); }, false},
        {"nothing read for 3 s", [] { return sleep(3) == 0; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fault = childLoadFault(bz2, c.load, limits);
        if (c.stalls)
            EXPECT_NE(fault.find("stopped reading it"), std::string::npos) << fault;
        else
            EXPECT_EQ(fault, "");
    }
}

TEST(ChildSceneRead, ThePixelsAnImageDecoderHandsBackAreNotCountedAsBytesRead)
{
    initInventorLibrary();
    TestTempDir dir("morvendil-child");
    // 3 MB of pixels against a read bound of 1 MB; the file that holds them is
    // a few kilobytes, and a file of 3 MB is read twice.
    const std::string image = dir.write("image.png", plainPng(1024, 1024));
    const std::string big = dir.write("big.bin", std::string(3 << 20, 'x'));
    const std::string scene = dir.write("scene.iv", "#Inventor V2.1 ascii\n\nSeparator { }\n");
    ChildLoadLimits limits;
    limits.minimumReadBytes = 1 << 20;
    limits.readBytesPerSceneByte = 0;
    struct Case {
        const char* name;
        std::function<bool()> load;
        bool refused;
    };
    const Case cases[] = {
        {"an image decoded twice",
         [&] {
             return decodeImageInChild(image, 1 << 20).outcome == DecodedImage::Outcome::Decoded &&
                    decodeImageInChild(image, 1 << 20).outcome == DecodedImage::Outcome::Decoded;
         },
         false},
        {"a file of 3 MB read twice",
         [&] {
             SoInput input;
             long long got = 0;
             for (int pass = 0; pass < 2; ++pass) {
                 input.openFile(big.c_str());
                 for (char c; input.get(c);) ++got;
                 input.closeFile();
             }
             sleep(1);  // for the watch to look
             return got > 0;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fault = childLoadFault(scene, c.load, limits);
        if (c.refused)
            EXPECT_EQ(fault, "the library's reader read more than 1 MB for it (a device that never ends?)");
        else
            EXPECT_EQ(fault, "");
    }
}
