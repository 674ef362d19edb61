// Which image files may go to the decoders: a file cut short before its
// pixel data is refused (the PNG reader loops for ever on some), a whole
// one or one cut inside its pixel data passes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "intake/ImageFileCheck.h"
#include "tests/TestImageFiles.h"
#include "tests/TestTempDir.h"

using namespace test_images;

namespace {

TEST(ImageFileCheck, PngCutBeforeItsImageDataIsRefusedAtEveryPoint)
{
    TestTempDir dir("morvendil-image-check");
    const Png png = smallPng();
    // Up to the image data chunk's header every cut is refused; the
    // signature alone is no PNG yet, a cut inside the image data is the
    // decoder's to report.
    const size_t refusedFrom = 8, refusedTo = png.imageData() + 8;
    for (size_t cut = 0; cut <= png.bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(png.bytes.size()));
        const std::string fault = imageFileFault(dir.write("cut.png", png.bytes.substr(0, cut)));
        if (cut >= refusedFrom && cut < refusedTo)
            EXPECT_NE(fault.find("is cut short"), std::string::npos) << fault;
        else
            EXPECT_EQ(fault, "");
    }
    // The message names the chunk that runs past the end, its checksum missing too.
    const size_t text = png.starts[2];
    const size_t nextChunk = png.starts[3];
    EXPECT_NE(imageFileFault(dir.write("cut.png", png.bytes.substr(0, nextChunk - 4))).find("'tEXt' chunk"),
              std::string::npos);
    EXPECT_NE(imageFileFault(dir.write("cut.png", png.bytes.substr(0, text + 10))).find("'tEXt' chunk"),
              std::string::npos);
}

struct Row {
    const char* name;
    std::string bytes;
    const char* fault;  // "": passes
};

TEST(ImageFileCheck, OtherFormatsCutBeforeTheirPixelDataAreRefused)
{
    const std::string jpeg = std::string("\xFF\xD8", 2) + "\xFF\xE0" + be16(16) + "JFIF" + std::string(10, '\0') +
                             "\xFF\xFE" + be16(24) + "a comment for the test" + "\xFF\xC0" + be16(17) + char(8) +
                             be16(16) + be16(16) + char(3) + std::string(9, '\1') + "\xFF\xDA" + be16(12) +
                             std::string(10, '\2') + std::string(40, '\x55') + "\xFF\xD9";
    const size_t jpegComment = 20, jpegScan = jpeg.find("\xFF\xDA");
    const std::string gif = std::string("GIF89a") + le16(8) + le16(8) + char(0x80) + char(0) + char(0) +
                            std::string(6, '\x7F') + "\x21\xFE\x05hello" + char(0) + "\x2C" + le16(0) + le16(0) +
                            le16(8) + le16(8) + char(0) + char(2) + "\x02\x4C\x01" + char(0) + "\x3B";
    const size_t gifComment = 22, gifData = gif.find("\x02\x4C");
    const std::string tiff = std::string("II*\0", 4) + le32(8) + le16(2) + le16(256) + le16(3) + le32(1) + le16(8) +
                             le16(0) + le16(257) + le16(3) + le32(1) + le16(8) + le16(0) + le32(0);
    const std::string sgi = be16(474) + char(0) + char(1) + be16(3) + be16(8) + be16(8) + be16(3) +
                            std::string(500, '\0') + std::string(192, '\x40');
    // Run-length SGI: row starts and lengths for 8 rows of 3 channels, then
    // each row as one run of 8 and the end mark.
    std::string sgiRle =
        be16(474) + char(1) + char(1) + be16(3) + be16(8) + be16(8) + be16(3) + std::string(500, '\0');
    for (int row = 0; row < 24; ++row) sgiRle += be32(uint32_t(512 + 192 + 3 * row));
    const size_t sgiFirstLength = sgiRle.size();
    for (int row = 0; row < 24; ++row) sgiRle += be32(3);
    for (int row = 0; row < 24; ++row) sgiRle += std::string("\x08\x40\0", 3);
    const std::string bmp = std::string("BM") + le32(246) + le32(0) + le32(54) + le32(40) + le32(8) + le32(8) +
                            le16(1) + le16(24) + std::string(24, '\0') + std::string(192, '\x20');
    const std::string os2Bitmap = std::string("BM") + le32(36) + le32(0) + le32(32) + le32(12) + le16(1) +
                                  le16(1) + le16(1) + le16(1) + std::string("\0\0\0\xff\xff\xff", 6) + le32(0);
    const std::vector<Row> rows = {
        {"JPEG", jpeg, ""},
        {"JPEG cut inside its comment segment", jpeg.substr(0, jpegComment + 10), "a marker segment"},
        {"JPEG cut inside its scan", jpeg.substr(0, jpegScan + 30), ""},
        {"GIF", gif, ""},
        {"GIF cut inside its comment block", gif.substr(0, gifComment + 3), "an extension block"},
        {"GIF cut inside its image data", gif.substr(0, gifData + 2), ""},
        // The reader takes any version: the checks do too.
        {"GIF of another version", std::string(gif).replace(3, 3, "USE"), ""},
        {"GIF of another version cut inside its comment block", std::string(gif).replace(3, 3, "USE").substr(0, 25),
         "an extension block"},
        {"GIF of another version claiming 20000 x 8 pixels", std::string(gif).replace(3, 5, "USE" + le16(20000)),
         "claims 20000 x 8 pixels"},
        {"TIFF", tiff, ""},
        {"TIFF cut inside its directory", tiff.substr(0, 20), "its first directory"},
        {"SGI RGB", sgi, ""},
        {"SGI RGB cut inside its header", sgi.substr(0, 300), "its 512-byte header"},
        {"SGI RGB of 5 channels", std::string(sgi).replace(10, 2, be16(5)), "has 5 channels"},
        {"SGI RGB of no channel", std::string(sgi).replace(10, 2, be16(0)), "has 0 channels"},
        {"run-length SGI RGB", sgiRle, ""},
        {"run-length SGI RGB cut inside its row tables", sgiRle.substr(0, 600), "its row tables"},
        {"run-length SGI RGB with a negative row length",
         std::string(sgiRle).replace(sgiFirstLength, 4, be32(0xFFFFFFF0)), "has a row of -16 bytes"},
        {"BMP", bmp, ""},
        {"BMP cut inside its header", bmp.substr(0, 30), "its header"},
        // A 1 x 1 two-colour OS/2 1.x bitmap: 12-byte info header, two
        // 3-byte palette entries, one padded row; 36 bytes in all.
        {"OS/2 1.x bitmap", os2Bitmap, ""},
        {"OS/2 1.x bitmap cut inside its header", os2Bitmap.substr(0, 24), "its header"},
        {"empty file", "", ""},
        {"PNG claiming 20000 x 8 pixels", smallPng().bytes.replace(16, 4, be32(20000)), "claims 20000 x 8 pixels"},
    };
    TestTempDir dir("morvendil-image-check");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string fault = imageFileFault(dir.write("image", row.bytes));
        if (!*row.fault)
            EXPECT_EQ(fault, "");
        else
            EXPECT_NE(fault.find(row.fault), std::string::npos) << fault;
    }
}

TEST(ImageFileCheck, OnlyRegularFilesAreRead)
{
    TestTempDir dir("morvendil-image-check");
    const std::string fifo = (dir.path() / "pipe.png").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(imageFileFault(fifo).find("is not a regular file"), std::string::npos);
    EXPECT_NE(imageFileFault(dir.path().string()).find("is not a regular file"), std::string::npos);
    EXPECT_EQ(imageFileFault((dir.path() / "missing.png").string()), "");
}

}  // namespace
