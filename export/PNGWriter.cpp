#include "export/PNGWriter.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <png.h>
#include <vector>

#include "core/TraceStream.h"
#include "export/ReplacingFile.h"

namespace {

// libpng reports errors by longjmp back to the setjmp below, so nothing with
// a destructor may live in this frame: the rows are prepared by the caller.
bool encode(FILE* file, int width, int height, png_bytep* rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        trace("ERROR: cannot init PNG write struct");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        trace("ERROR: cannot init PNG write struct");
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    png_init_io(png, file);
    if (setjmp(png_jmpbuf(png))) {
        trace("ERROR: cannot setjmp");
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool PNGWriter::writeTemporary(ReplacingFile& file, const Image& image)
{
    const std::string path = file.destinationText();
    const int width = image.myWidth;
    const int height = image.myHeight;
    trace("PNGWriter:: creating file ", path, "  size= ", width, "x", height);
    if (width <= 0 || height <= 0 || image.myComponents != 4 || !image.myData) {
        trace("ERROR: not an RGBA image: " + path);
        return false;
    }
    if (!file.create()) {
        trace("ERROR: cannot create file " + path);
        return false;
    }
    FILE* out = std::fopen(file.temporaryPath().c_str(), "wb");
    if (!out) {
        trace("ERROR: cannot create file " + path);
        file.discard();
        return false;
    }

    // An opaque copy of the pixels and the row table, last image row first.
    const size_t rowBytes = size_t(width) * 4;
    std::unique_ptr<uint8_t, decltype(&std::free)> pixels(
        static_cast<uint8_t*>(std::malloc(rowBytes * size_t(height))), &std::free);
    std::unique_ptr<png_bytep, decltype(&std::free)> rows(
        static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * size_t(height))), &std::free);
    if (!pixels || !rows) {
        trace("ERROR: out of memory");
        std::fclose(out);
        file.discard();
        return false;
    }
    const size_t byteCount = rowBytes * size_t(height);
    for (size_t i = 0; i < byteCount; i += 4) {
        pixels.get()[i] = image.myData[i];
        pixels.get()[i + 1] = image.myData[i + 1];
        pixels.get()[i + 2] = image.myData[i + 2];
        pixels.get()[i + 3] = 255;
    }
    for (int i = 0; i < height; ++i) rows.get()[i] = pixels.get() + size_t(height - 1 - i) * rowBytes;

    bool ok = encode(out, width, height, rows.get());
    // A write error that libpng did not see (buffered data) shows at the close.
    if (std::ferror(out)) ok = false;
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        trace("ERROR: cannot write file " + path);
        file.discard();
        return false;
    }
    trace("PNGWriter:: creating file " + path + " OK");
    return true;
}

bool PNGWriter::write(const std::string& path, RefPointer<Image> image)
{
    if (!image) {
        trace("ERROR: no image for file " + path);
        return false;
    }
    ReplacingFile file{std::filesystem::path(path)};
    if (!writeTemporary(file, *image)) return false;
    if (!file.commit()) {
        trace("ERROR: cannot replace file " + path);
        return false;
    }
    return true;
}
