#pragma once
// The texture atlas as a baseline RGB JPEG file, top row first, every
// component at full resolution (no chroma subsampling).

#include <cstdint>

class ReplacingFile;

// Writes `width` x `height` RGBA pixels (rows bottom-up, alpha dropped) to
// `path` at `quality` (0..100). An existing file is replaced only by a
// complete new one. Library errors (a full disk, for one) return false; the
// library's message and "can't open PATH" go to standard error.
bool writeJPEG(const char* path, const uint8_t* rgbaPixels, int width, int height, int quality);

// The same into the temporary file of `file`, left for the caller to commit;
// messages name the destination.
bool writeJPEGTemporary(ReplacingFile& file, const uint8_t* rgbaPixels, int width, int height, int quality);
