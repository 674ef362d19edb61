/*
 * Encodes the patternValue coordinate pattern as a baseline JPEG of quality 85 entirely in memory
 * and returns its bytes, so a decoder test can compare against the same pattern within JPEG's
 * loss. Rows go in top-down, one scanline per call, and libjpeg's buffer is copied and freed.
 */
#pragma once
// A baseline JPEG of the test pattern, written with libjpeg (a test that
// includes this links JPEG::JPEG).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "tests/TestImageFiles.h"

namespace test_images {

// Grey for 1 component, RGB for 3.
inline std::string jpegImage(int width, int height, int components)
{
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg grows buffer and sets size as it writes; both hold the whole image only after
    // jpeg_finish_compress.
    jpeg_mem_dest(&compress, &buffer, &size);
    compress.image_width = JDIMENSION(width);
    compress.image_height = JDIMENSION(height);
    compress.input_components = components;
    compress.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // in_color_space must be set before jpeg_set_defaults, which picks the output colour space
    // from it.
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, 85, TRUE);
    jpeg_start_compress(&compress, TRUE);
    std::vector<unsigned char> row(size_t(width * components));
    while (compress.next_scanline < compress.image_height) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                row[size_t(x * components + c)] = patternValue(x, int(compress.next_scanline), c);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&compress, rows, 1);
    }
    jpeg_finish_compress(&compress);
    jpeg_destroy_compress(&compress);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

}  // namespace test_images
