#include "export/JPEGWriter.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include "export/ReplacingFile.h"

namespace {

struct ErrorManager {
    jpeg_error_mgr standard;
    jmp_buf returnPoint;
    int systemError;                    // errno when the library's write failed
    char message[JMSG_LENGTH_MAX];      // the library's message
};

// Prints the library's message and returns to writeJPEGTemporary instead of
// ending the process as the standard handler does. errno is taken first: it
// is the reason of a failed write, and printing may change it.
[[noreturn]] void returnOnError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    errors->systemError = errno;
    (*info->err->format_message)(info, errors->message);
    (*info->err->output_message)(info);
    std::longjmp(errors->returnPoint, 1);
}

// What the encoder tells its caller when it failed.
struct EncodeFailure {
    int systemError = 0;
    std::string message;
};

// libjpeg reports errors by longjmp back here, so nothing with a destructor
// lives in this frame: the row buffer comes from the caller.
bool encode(FILE* file, const uint8_t* rgba, int width, int height, int quality, JSAMPLE* row,
            EncodeFailure* failure)
{
    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.standard);
    errors.standard.error_exit = returnOnError;
    if (setjmp(errors.returnPoint)) {
        jpeg_destroy_compress(&info);
        // Only a failed write has a system reason; errno is stale otherwise.
        if (errors.standard.msg_code == JERR_FILE_WRITE) failure->systemError = errors.systemError;
        failure->message = errors.message;
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Every component at full resolution: the library's default halves the
    // colour both ways, and an atlas patch may be a single texel, whose
    // colour would then blend with its neighbours'.
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    const size_t sourceRowBytes = size_t(width) * 4;
    for (int n = 0; n < height; ++n) {
        const uint8_t* source = rgba + size_t(height - 1 - n) * sourceRowBytes;
        for (int x = 0; x < width; ++x) {
            row[3 * x] = source[4 * x];
            row[3 * x + 1] = source[4 * x + 1];
            row[3 * x + 2] = source[4 * x + 2];
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

bool writeJPEGTemporary(ReplacingFile& file, const uint8_t* rgbaPixels, int width, int height, int quality)
{
    const std::string path = file.destinationText();
    if (!rgbaPixels || width <= 0 || height <= 0) {
        std::fprintf(stderr, "no image to write to %s\n", path.c_str());
        return false;
    }
    if (!file.create()) {
        std::fprintf(stderr, "can't open %s\n", path.c_str());
        return false;
    }
    FILE* out = std::fopen(file.temporaryPath().c_str(), "wb");
    if (!out) {
        file.fail(std::error_code(errno, std::generic_category()));
        std::fprintf(stderr, "can't open %s\n", path.c_str());
        return false;
    }
    std::unique_ptr<JSAMPLE, decltype(&std::free)> row(static_cast<JSAMPLE*>(std::malloc(size_t(width) * 3)),
                                                       &std::free);
    EncodeFailure failure;
    if (!row) failure.systemError = ENOMEM;
    bool ok = row && encode(out, rgbaPixels, width, height, quality, row.get(), &failure);
    if (std::ferror(out)) ok = false;
    if (std::fclose(out) != 0) {
        if (ok || failure.systemError == 0) failure.systemError = errno;
        ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "can't write %s\n", path.c_str());
        if (failure.systemError != 0)
            file.fail(std::error_code(failure.systemError, std::generic_category()));
        else
            file.fail(failure.message.empty() ? std::string("the JPEG library could not encode the image")
                                              : failure.message);
        return false;
    }
    return true;
}

bool writeJPEG(const char* path, const uint8_t* rgbaPixels, int width, int height, int quality)
{
    if (!path) return false;
    ReplacingFile file{std::filesystem::path(path)};
    if (!writeJPEGTemporary(file, rgbaPixels, width, height, quality)) return false;
    if (!file.commit()) {
        std::fprintf(stderr, "can't replace %s\n", path);
        return false;
    }
    return true;
}
