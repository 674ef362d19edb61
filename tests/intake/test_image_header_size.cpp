// The size each image format's header claims, from headers written here
// byte by byte (and the fewest components the decoder makes of it); a
// cut-short header or an unknown format is not known.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake/ImageHeaderSize.h"
#include "tests/TestTempDir.h"

namespace {

// Writes the low 16 bits high byte first, so be16(474) gives the bytes 0x01, 0xDA; le16 gives them
// in the other order.
std::string be16(unsigned v) { return {char(v >> 8), char(v)}; }
std::string le16(unsigned v) { return {char(v), char(v >> 8)}; }
// Built from two 16-bit halves, high half first for be32 and low half first for le32: be32(70000)
// gives 00 01 11 70.
std::string be32(unsigned v) { return be16(v >> 16) + be16(v & 0xFFFF); }
std::string le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string zeros(size_t n) { return std::string(n, '\0'); }

// A row whose header is not known leaves its width, height and components at zero, and the loop
// does not compare them.
struct Row {
    const char* name;
    const char* file;
    std::string bytes;
    bool known;
    long long width, height;
    int components;
};

TEST(ImageHeaderSize, ReadsTheClaimedSizeOfEachFormat)
{
    // Eight signature bytes, then the IHDR chunk's length and type, 60000 by 70000 pixels, bit
    // depth 8 and colour type 2 (RGB), which the row expects to come out as 3 components.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(60000) + be32(70000) +
                            std::string("\x08\x02\0\0\0", 5) + be32(0);
    // A JPEG whose frame follows an application segment and a fill byte.
    const std::string jpeg = std::string("\xFF\xD8", 2) + "\xFF\xE0" + be16(16) + zeros(14) + "\xFF" +
                             "\xFF\xC2" + be16(17) + char(8) + be16(300) + be16(400) + zeros(12);
    // The first directory sits at offset 8 and holds two entries. Tag 256 is the width, 5000 as a
    // SHORT. Tag 257 is the height, 70000 as a LONG.
    const std::string tiffLittle = std::string("II*\0", 4) + le32(8) + le16(2) + le16(256) + le16(3) + le32(1) +
                                   le16(5000) + le16(0) + le16(257) + le16(4) + le32(1) + le32(70000);
    // In big-endian order a SHORT value fills the first two bytes of its 4-byte field: be16(9)
    // then be16(0) gives a height of 9.
    const std::string tiffBig = std::string("MM\0*", 4) + be32(8) + be16(2) + be16(256) + be16(4) + be32(1) +
                                be32(123456) + be16(257) + be16(3) + be32(1) + be16(9) + be16(0);
    // A negative height marks a bottom-up-free top-down bitmap, and the row expects 480, not -480.
    const std::string bmp = std::string("BM") + zeros(12) + le32(40) + le32(640) + le32(unsigned(-480)) + zeros(8);
    // OS/2 1.x: a 12-byte info header of 16-bit sizes, planes and bits.
    const std::string os2Bitmap = std::string("BM") + zeros(12) + le32(12) + le16(16) + le16(16) + le16(1) + le16(8);
    // Bytes in order: magic, run-length storage, 1 byte per channel, 3 dimensions, then 65535 by 2
    // pixels of 3 channels.
    const std::string sgi = be16(474) + char(1) + char(1) + be16(3) + be16(65535) + be16(2) + be16(3) + zeros(20);
    const std::string pic = be32(0x5380F634) + zeros(84) + be16(1024) + be16(768) + zeros(8);
    // Byte 2, the image type, is 0 here, and the row expects 1 component. Only a name ending in
    // .tga, of either case, is read this way.
    const std::string tga = zeros(12) + le16(65535) + le16(65535) + char(32) + char(0);
    // Byte 25 is the colour type: 8 signature bytes, 8 of chunk length and type, 8 of width and
    // height, 1 of bit depth.
    auto pngOfColourType = [&](char type) { return png.substr(0, 25) + type + png.substr(26); };
    // Byte 30 is the frame's component count: 21 bytes precede the 0xFFC2 marker, then length,
    // precision, height and width.
    const std::string colourJpeg = jpeg.substr(0, 30) + char(3) + jpeg.substr(31);
    const std::string trueColourTga = zeros(2) + char(2) + tga.substr(3);
    const std::vector<Row> rows = {
        {"PNG", "a.png", png, true, 60000, 70000, 3},
        {"PNG grey and alpha", "a.png", pngOfColourType(4), true, 60000, 70000, 2},
        {"PNG palette", "a.png", pngOfColourType(3), true, 60000, 70000, 3},
        {"PNG cut short", "a.png", png.substr(0, 20), false, 0, 0, 0},
        {"JPEG", "a.jpg", jpeg, true, 400, 300, 1},
        {"JPEG of three channels", "a.jpg", colourJpeg, true, 400, 300, 3},
        {"JPEG without a frame", "a.jpg", std::string("\xFF\xD8\xFF\xD9", 4), false, 0, 0, 0},
        {"GIF", "a.gif", std::string("GIF89a") + le16(321) + le16(123) + zeros(4), true, 321, 123, 4},
        {"TIFF little-endian", "a.tif", tiffLittle, true, 5000, 70000, 1},
        {"TIFF big-endian", "a.tif", tiffBig, true, 123456, 9, 1},
        {"BMP stored top-down", "a.bmp", bmp, true, 640, 480, 1},
        {"OS/2 1.x bitmap", "a.bmp", os2Bitmap, true, 16, 16, 1},
        {"OS/2 1.x bitmap cut inside its sizes", "a.bmp", os2Bitmap.substr(0, 20), false, 0, 0, 0},
        {"SGI RGB", "a.rgb", sgi, true, 65535, 2, 3},
        {"Softimage PIC", "a.pic", pic, true, 1024, 768, 1},
        {"PIC of the decoder's own kind", "a.pic", std::string("\x19\x91", 2) + le16(40000) + le16(300) + zeros(26),
         true, 40000, 300, 3},
        {"TGA by its name", "a.TGA", tga, true, 65535, 65535, 1},
        {"TGA of 32-bit true colour", "a.tga", trueColourTga, true, 65535, 65535, 4},
        {"TGA header under another name", "a.dat", tga, false, 0, 0, 0},
        {"text", "a.png", "#Inventor V2.1 ascii\n", false, 0, 0, 0},
    };
    TestTempDir dir("morvendil-image-header");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ImageHeaderSize size = readImageHeaderSize(dir.write(row.file, row.bytes));
        EXPECT_EQ(size.known, row.known);
        if (!row.known) continue;
        EXPECT_EQ(size.width, row.width);
        EXPECT_EQ(size.height, row.height);
        EXPECT_EQ(size.components, row.components);
    }
    // A file that does not exist is not known, rather than an error.
    EXPECT_FALSE(readImageHeaderSize((dir.path() / "missing.png").string()).known);
}

}  // namespace
