#pragma once
// Whether the image loaders behind Coin may be handed an image file. They
// trust the file: a header claiming 60000 x 60000 pixels makes them allocate
// gigabytes, a PNG cut short inside a chunk before its image data makes the
// read loop forever, and a FIFO or device never ends reading. Only the
// header and the layout up to the pixel data are read, so a file is judged
// before any loader allocates for it.

#include <string>

struct ImageFileLimits {
    int maxSide = 16384;  // pixels on either side
    long long maxPixels = 1LL << 27;
};

// Empty when the file may be decoded: it is missing (the loader reports
// that), in a format not known here, or whole up to its pixel data and
// within the limits. Otherwise what is wrong with it, without its name
// ("claims 60000 x 60000 pixels ...", "is cut short: ...").
std::string imageFileFault(const std::string& path, const ImageFileLimits& limits = {});
