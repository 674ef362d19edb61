/*
 * Encodes an RGBA image as an 8-bit RGBA PNG through libpng into the temporary file of a
 * ReplacingFile, which write() then commits over the destination. writeTemporary checks the image,
 * copies it with alpha forced to 255 and the rows reversed, and hands a row table to encode, whose
 * libpng struct writes through writeBytes and flushBytes. Those two share a PNGOutput with
 * writeTemporary: a failed write stores errno there before png_error jumps back into encode, so
 * writeTemporary can pass the system's reason on to the ReplacingFile.
 */
#include "export/PNGWriter.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <png.h>
#include <vector>

#include "core/TraceStream.h"
#include "export/ReplacingFile.h"

namespace {

// The file the encoder writes and the system's reason when a write failed.
struct PNGOutput {
    // Opened for binary writing by writeTemporary and closed by it after encode returns.
    FILE* file = nullptr;
    // Zero while no failure has a system reason; writeTemporary then reports the failure as the
    // library's own.
    int error = 0;
};

// libpng's own writer keeps no reason for a failed write; these keep errno
// before anything else can change it.
void writeBytes(png_structp png, png_bytep data, size_t length)
{
    auto* output = static_cast<PNGOutput*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, output->file) != length) {
        output->error = errno;
        // png_error does not return: with the default handlers it longjmps to the setjmp in
        // encode.
        png_error(png, "Write Error");
    }
}

void flushBytes(png_structp png)
{
    auto* output = static_cast<PNGOutput*>(png_get_io_ptr(png));
    if (std::fflush(output->file) != 0) {
        output->error = errno;
        png_error(png, "Write Error");
    }
}

// libpng reports errors by longjmp back to the setjmp below, so nothing with
// a destructor may live in this frame: the rows are prepared by the caller.
bool encode(PNGOutput* output, int width, int height, png_bytep* rows)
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
    png_set_write_fn(png, output, writeBytes, flushBytes);
    // Zero when the jump point is set; nonzero when a later png_error, from the callbacks or from
    // libpng itself, jumps back here, and the structs are then freed.
    if (setjmp(png_jmpbuf(png))) {
        trace("ERROR: cannot setjmp");
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // Four 8-bit channels per pixel, matching the width * 4 bytes per row that writeTemporary
    // prepares; width and height are already known to be positive.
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
        file.fail(std::error_code(errno, std::generic_category()));
        trace("ERROR: cannot create file " + path);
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
        file.fail(std::make_error_code(std::errc::not_enough_memory));
        return false;
    }
    const size_t byteCount = rowBytes * size_t(height);
    for (size_t i = 0; i < byteCount; i += 4) {
        pixels.get()[i] = image.myData[i];
        pixels.get()[i + 1] = image.myData[i + 1];
        pixels.get()[i + 2] = image.myData[i + 2];
        pixels.get()[i + 3] = 255;
    }
    // PNG rows run top down and the image's rows bottom up: for height 3, rows[0] is image row 2
    // and rows[2] is image row 0.
    for (int i = 0; i < height; ++i) rows.get()[i] = pixels.get() + size_t(height - 1 - i) * rowBytes;

    PNGOutput output{out, 0};
    bool ok = encode(&output, width, height, rows.get());
    // A write error that libpng did not see (buffered data) shows at the close.
    if (std::ferror(out)) ok = false;
    if (std::fclose(out) != 0) {
        // Keeps an errno from writeBytes when encode already failed with one; otherwise the
        // close's errno becomes the reason.
        if (ok || output.error == 0) output.error = errno;
        ok = false;
    }
    if (!ok) {
        trace("ERROR: cannot write file " + path);
        if (output.error != 0)
            file.fail(std::error_code(output.error, std::generic_category()));
        else
            file.fail("the PNG library could not encode the image");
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
    // Its destructor removes the temporary on every early return below.
    ReplacingFile file{std::filesystem::path(path)};
    if (!writeTemporary(file, *image)) return false;
    if (!file.commit()) {
        trace("ERROR: cannot replace file " + path);
        return false;
    }
    return true;
}
