// The atlas image files decode back to the atlas: PNG 8-bit RGBA, opaque,
// exact; JPEG baseline, quality 100, three components at full resolution,
// close even texel by texel; both with the image's top row first.

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include "export/JPEGWriter.h"
#include "export/PNGWriter.h"
#include "tests/TestOutputCapture.h"
#include "tests/export/ExportTestSupport.h"

using namespace exporttest;

namespace {

// Filled by readPng and readJpeg. `ok` stays false when the file cannot be opened or decoded.
// `colorType` uses PNG's numbering: 6 only when the file has both colour and alpha.
struct Decoded {
    bool ok = false;
    int width = 0, height = 0, channels = 0, bitDepth = 0, colorType = 0;
    std::vector<uint8_t> pixels;  // file order: first row first
};

// Uses libpng's simplified read API. The header facts are taken from the file's own format before
// the format is switched to RGBA, so they describe the file and not the conversion.
Decoded readPng(const fs::path& path)
{
    Decoded out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    out.width = int(image.width);
    out.height = int(image.height);
    out.channels = int(PNG_IMAGE_SAMPLE_CHANNELS(image.format));
    out.colorType = (image.format & PNG_FORMAT_FLAG_COLOR) && (image.format & PNG_FORMAT_FLAG_ALPHA) ? 6 : 0;
    out.bitDepth = PNG_IMAGE_SAMPLE_COMPONENT_SIZE(image.format) * 8;
    // The pixels are always requested as 8-bit RGBA, so the comparison can read 4 bytes per texel
    // whatever the file holds.
    image.format = PNG_FORMAT_RGBA;
    // Measured after the format change, so the buffer holds width × height × 4 bytes.
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    // A stride of 0 asks for tightly packed rows in file order.
    out.ok = png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
    return out;
}

// `progressive` starts true and `allQuantOne` starts false, so a file whose header is never read
// fails both expectations.
struct JpegFacts {
    Decoded image;
    bool progressive = true;
    bool allQuantOne = false;
    std::vector<std::pair<int, int>> sampling;  // horizontal, vertical factor of each component
};

// `standard` is the first member, so the error manager's pointer that libjpeg hands back has the
// same address as the whole struct; the cast inside the error handler depends on this.
struct JpegErrors {
    jpeg_error_mgr standard;
    jmp_buf back;
};

JpegFacts readJpeg(const fs::path& path)
{
    JpegFacts facts;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return facts;
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.standard);
    // libjpeg's default error_exit ends the process. This handler jumps back to the setjmp below
    // instead, so a bad file only yields `ok == false`.
    errors.standard.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->back, 1); };
    std::vector<uint8_t> pixels;
    // setjmp returns nonzero after a decoding error jumps back here. The decoder and the file are
    // released, and the facts go back without pixels.
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return facts;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    // Reading the header alone gives the frame mode, the components, their sampling factors and
    // the quantization tables, without decoding any pixels.
    jpeg_read_header(&info, TRUE);
    facts.progressive = info.progressive_mode;
    facts.image.channels = info.num_components;
    for (int c = 0; c < info.num_components; ++c)
        facts.sampling.push_back({info.comp_info[c].h_samp_factor, info.comp_info[c].v_samp_factor});
    facts.allQuantOne = true;
    // Every defined table has DCTSIZE2 (64) entries. The flag stays true only if every entry in
    // every table is 1, as the test expects from quality 100.
    for (int t = 0; t < NUM_QUANT_TBLS; ++t)
        if (info.quant_tbl_ptrs[t])
            for (int k = 0; k < DCTSIZE2; ++k)
                if (info.quant_tbl_ptrs[t]->quantval[k] != 1) facts.allQuantOne = false;
    // RGB output is requested, so the pixels come back as 3 bytes per texel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    facts.image.width = int(info.output_width);
    facts.image.height = int(info.output_height);
    pixels.resize(size_t(info.output_width) * info.output_height * 3);
    while (info.output_scanline < info.output_height) {
        // One scanline is decoded per call, into the row at the decoder's current output line.
        JSAMPROW row = pixels.data() + size_t(info.output_scanline) * info.output_width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    facts.image.pixels = pixels;
    facts.image.ok = true;
    return facts;
}

// The start-of-frame marker says baseline (0xC0) or not.
bool hasBaselineFrame(const std::string& bytes)
{
    // True when a 0xFFC0 (baseline) frame marker appears and no 0xFFC2 (progressive) marker does.
    // The explicit length of 2 searches for exactly those two bytes.
    return bytes.find("\xFF\xC0", 0, 2) != std::string::npos && bytes.find("\xFF\xC2", 0, 2) == std::string::npos;
}

// The sizes include a single texel, odd sizes, and a 2 × 5 image that is taller than it is wide.
const int kSizes[][2] = {{1, 1}, {3, 2}, {2, 5}, {16, 16}};

TEST(PngFile, OpaqueRgbaTopRowFirst)
{
    for (const auto& size : kSizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        ScratchDirectory dir;
        RefPointer<Image> image = patternImage(size[0], size[1], 7);  // alpha comes back 255
        ASSERT_TRUE(PNGWriter::write(dir / "a.png", image));
        Decoded png = readPng(dir.path() / "a.png");
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, size[0]);
        EXPECT_EQ(png.height, size[1]);
        EXPECT_EQ(png.channels, 4);
        EXPECT_EQ(png.bitDepth, 8);
        for (int row = 0; row < size[1]; ++row)
            for (int x = 0; x < size[0]; ++x) {
                // Image row 0 is the bottom row, while the file's first row is the top one. For a
                // 3 × 2 image, file row 0 is image row 1.
                const uint8_t* expected = image->pixel(x, size[1] - 1 - row);
                const uint8_t* got = &png.pixels[(size_t(row) * size[0] + x) * 4];
                ASSERT_EQ(got[0], expected[0]);
                ASSERT_EQ(got[1], expected[1]);
                ASSERT_EQ(got[2], expected[2]);
                ASSERT_EQ(got[3], 255);
            }
        // The writer leaves only the requested file, with no temporary or extra file.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"a.png"});
    }
}

// IHDR layout: after the 8-byte signature come a 4-byte length and the type at offsets 12 to 15,
// then width (16 to 19), height (20 to 23), bit depth (24) and colour type (25). That is why at
// least 26 bytes are needed.
TEST(PngFile, HeaderSaysEightBitRgba)
{
    ScratchDirectory dir;
    ASSERT_TRUE(PNGWriter::write(dir / "h.png", patternImage(3, 2)));
    const std::string bytes = readFile(dir.path() / "h.png");
    ASSERT_GE(bytes.size(), 26u);
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(uint8_t(bytes[24]), 8);  // bit depth
    EXPECT_EQ(uint8_t(bytes[25]), 6);  // colour type RGBA
}

// Rows of different greys show the row order (no chroma, so subsampling
// cannot blur them); a single colour shows the channel order.
TEST(JpegFile, BaselineQuality100RgbTopRowFirst)
{
    for (const auto& size : kSizes) {
        for (bool grey : {true, false}) {
            SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) + (grey ? " grey rows" : " colour"));
            ScratchDirectory dir;
            RefPointer<Image> image(new Image());
            const int s[2] = {size[0], size[1]};
            image->set(s, 4, nullptr);
            for (int y = 0; y < s[1]; ++y)
                for (int x = 0; x < s[0]; ++x) {
                    uint8_t* p = image->pixel(x, y);
                    // Each row gets its own grey level: rows 0 to 4 give 20, 73, 126, 179 and 32.
                    uint8_t level = uint8_t(20 + (y * 53) % 200);
                    p[0] = grey ? level : 200;
                    p[1] = grey ? level : 60;
                    p[2] = grey ? level : 120;
                    // JPEG keeps no alpha, so the fourth byte should not reach the file; three
                    // components are expected back.
                    p[3] = 0;
                }
            ASSERT_TRUE(writeJPEG((dir / "a.jpg").c_str(), image->myData, s[0], s[1], 100));
            JpegFacts jpeg = readJpeg(dir.path() / "a.jpg");
            ASSERT_TRUE(jpeg.image.ok);
            EXPECT_FALSE(jpeg.progressive);
            EXPECT_TRUE(jpeg.allQuantOne);  // quality 100
            EXPECT_TRUE(hasBaselineFrame(readFile(dir.path() / "a.jpg")));
            EXPECT_EQ(jpeg.image.channels, 3);
            // A sampling factor of 1 × 1 for every component means the colour is kept at full
            // resolution.
            EXPECT_EQ(jpeg.sampling, (std::vector<std::pair<int, int>>(3, {1, 1})));
            EXPECT_EQ(jpeg.image.width, s[0]);
            EXPECT_EQ(jpeg.image.height, s[1]);
            int worst = 0;
            for (int row = 0; row < s[1]; ++row)
                for (int x = 0; x < s[0]; ++x)
                    for (int c = 0; c < 3; ++c) {
                        int expected = image->pixel(x, s[1] - 1 - row)[c];
                        int got = jpeg.image.pixels[(size_t(row) * s[0] + x) * 3 + c];
                        worst = std::max(worst, std::abs(expected - got));
                    }
            // A tolerance of 3 per channel, since JPEG is lossy even with all quantization values
            // at 1.
            EXPECT_LE(worst, 3) << "largest channel difference";
        }
    }
}

// Patches of one colour shrink to a texel or a few in the atlas: with the
// colour kept at half resolution, neighbouring patches would share it. A
// checkerboard of single texels and one of 2 x 2 blocks, in colours of
// strong contrast, come back with every channel of every texel close.
TEST(JpegFile, SingleTexelPatchesKeepTheirColour)
{
    const uint8_t colours[4][3] = {{220, 20, 30}, {30, 200, 40}, {40, 50, 210}, {240, 230, 20}};
    for (int block : {1, 2}) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        ScratchDirectory dir;
        RefPointer<Image> image = patternImage(16, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // Blocks of 1 use colours 0 and 1, and blocks of 2 use colours 2 and 3. For
                // example, with block 2 at x = 3, y = 0, the parity is (1 + 0) % 2 = 1, so colour
                // 3 is chosen.
                const uint8_t* colour = colours[(x / block + y / block) % 2 + (block == 2 ? 2 : 0)];
                // Only the three colour bytes are overwritten; the alpha byte keeps patternImage's
                // value of 0.
                std::copy(colour, colour + 3, image->pixel(x, y));
            }
        ASSERT_TRUE(writeJPEG((dir / "c.jpg").c_str(), image->myData, 16, 16, 100));
        JpegFacts jpeg = readJpeg(dir.path() / "c.jpg");
        ASSERT_TRUE(jpeg.image.ok);
        int worst = 0;
        for (int row = 0; row < 16; ++row)
            for (int x = 0; x < 16; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int expected = image->pixel(x, 15 - row)[c];
                    const int got = jpeg.image.pixels[(size_t(row) * 16 + x) * 3 + c];
                    worst = std::max(worst, std::abs(expected - got));
                }
        // A looser bound than the smooth-image test's 3, because every texel edge here is a sharp
        // colour change.
        EXPECT_LE(worst, 25) << "largest channel difference";
    }
}

// A missing directory, or a "directory" that is a regular file (which
// stops root too, unlike a read-only directory): false and no file.
TEST(ImageFiles, UnwritablePlacesFailAndLeaveNothing)
{
    ScratchDirectory dir;
    // A regular file whose name is then used as a directory in the path.
    writeFile(dir.path() / "file", "x");
    for (const std::string& path : {dir / "missing/a.img", dir / "file/a.img"}) {
        SCOPED_TRACE(path);
        TraceRecorder trace;
        EXPECT_FALSE(PNGWriter::write(path, patternImage(2, 2)));
        // PNGWriter reports through the trace stream, while writeJPEG writes to standard error.
        EXPECT_NE(trace.text().find("ERROR: cannot create file " + path), std::string::npos);
        StderrCapture capturedStderr;
        EXPECT_FALSE(writeJPEG(path.c_str(), patternImage(2, 2)->myData, 2, 2, 100));
        EXPECT_NE(capturedStderr.take().find("can't open " + path + "\n"), std::string::npos);
        // Neither writer left anything behind: only "file" remains.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"file"});
    }
}

TEST(ImageFiles, RejectsImagesWithoutRgbaPixels)
{
    ScratchDirectory dir;
    RefPointer<Image> gray(new Image());
    const int size[2] = {2, 2};
    // An image with a single channel, which is not RGBA.
    gray->set(size, 1, nullptr);
    EXPECT_FALSE(PNGWriter::write(dir / "g.png", gray));
    // A null pointer, then an image that was never given a size: both are refused.
    EXPECT_FALSE(PNGWriter::write(dir / "n.png", RefPointer<Image>()));
    EXPECT_FALSE(PNGWriter::write(dir / "e.png", RefPointer<Image>(new Image())));
    StderrCapture capturedStderr;
    // Null pixel data with a size of 0 × 0. Whatever goes to standard error is captured and thrown
    // away.
    EXPECT_FALSE(writeJPEG((dir / "e.jpg").c_str(), nullptr, 0, 0, 100));
    capturedStderr.take();
    EXPECT_TRUE(dir.names().empty());
}

}  // namespace
