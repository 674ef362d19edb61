// morvendil-loadfuzz-helper: the two seed-making steps the campaign runner
// cannot do with Python's standard library alone.
//   binary IN.iv OUT.iv   read IN with Coin, write it in Coin's binary format
//   jpeg OUT.jpg W H      write a W x H colour gradient as a baseline JPEG
//   images DIR            write one small image of each kind the decoder reads
//                         (PNG of every colour type, grey and colour JPEG, GIF,
//                         TIFF grey/RGB/RGBA/palette, TGA raw and run-length,
//                         SGI raw and run-length, PIC, OS/2 bitmap) into DIR

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoInteraction.h>
#include <Inventor/SoOutput.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/nodekits/SoNodeKit.h>
#include <Inventor/nodes/SoSeparator.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "tests/TestImageFiles.h"
#include "tests/TestJpegImage.h"

namespace {

int writeBinary(const char* in, const char* out)
{
    SoDB::init();
    SoNodeKit::init();
    SoInteraction::init();
    SoInput input;
    if (!input.openFile(in)) return 1;
    SoSeparator* root = SoDB::readAll(&input);
    if (!root) return 1;
    root->ref();
    SoOutput output;
    if (!output.openFile(out)) return 1;
    output.setBinary(TRUE);
    SoWriteAction write(&output);
    write.apply(root);
    output.closeFile();
    root->unref();
    return 0;
}

int writeJpeg(const char* out, int width, int height)
{
    if (width < 1 || height < 1 || width > 4096 || height > 4096) return 2;
    FILE* file = std::fopen(out, "wb");
    if (!file) return 1;
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 80, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x) {
            row[size_t(x) * 3] = JSAMPLE(x * 255 / width);
            row[size_t(x) * 3 + 1] = JSAMPLE(info.next_scanline * 255 / JDIMENSION(height));
            row[size_t(x) * 3 + 2] = JSAMPLE(128);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return 0;
}

int writeImages(const std::string& dir)
{
    using namespace test_images;
    const std::pair<const char*, std::string> images[] = {
        {"png_grey.png", pngImage(9, 7, 0, 8).bytes},
        {"png_rgb.png", pngImage(9, 7, 2, 8, true).bytes},
        {"png_palette.png", pngImage(9, 7, 3, 8).bytes},
        {"png_greyalpha16.png", pngImage(9, 7, 4, 16).bytes},
        {"png_rgba.png", pngImage(9, 7, 6, 8, true).bytes},
        {"jpeg_grey.jpg", jpegImage(17, 9, 1)},
        {"jpeg_rgb.jpg", jpegImage(17, 9, 3)},
        {"gif.gif", gifImage(11, 6)},
        {"tiff_grey.tif", tiffImage(9, 7, 1, 1)},
        {"tiff_rgb.tif", tiffImage(9, 7, 2, 3)},
        {"tiff_rgba.tif", tiffImage(9, 7, 2, 4)},
        {"tiff_palette.tif", tiffImage(9, 7, 3, 1)},
        {"tga_raw.tga", tgaImage(9, 7, 3, false)},
        {"tga_rle.tga", tgaImage(9, 7, 4, true)},
        {"sgi_raw.rgb", sgiImage(9, 7, 3, false)},
        {"sgi_rle.rgb", sgiImage(9, 7, 4, true)},
        {"pic.pic", picImage(9, 7)},
        {"bmp_os2.bmp", os2Bitmap(9, 7)},
    };
    for (const auto& [name, bytes] : images) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "binary") == 0) return writeBinary(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "jpeg") == 0)
        return writeJpeg(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc == 3 && std::strcmp(argv[1], "images") == 0) return writeImages(argv[2]);
    std::fprintf(stderr, "usage: morvendil-loadfuzz-helper binary IN OUT | jpeg OUT W H | images DIR\n");
    return 2;
}
