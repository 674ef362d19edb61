#pragma once
// The texture atlas as an 8-bit RGBA PNG file, always opaque, top row first.

#include <string>

#include "core/Image.h"
#include "core/RefPointer.h"

class ReplacingFile;

class PNGWriter {
public:
    // Writes `image` (RGBA, rows bottom-up) to `path`. An existing file is
    // replaced only by a complete new one; on failure it stays as it was.
    static bool write(const std::string& path, RefPointer<Image> image);
    // Writes `image` into the temporary file of `file` and leaves it for the
    // caller to commit; messages name the destination.
    static bool writeTemporary(ReplacingFile& file, const Image& image);
};
