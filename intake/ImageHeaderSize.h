#pragma once
// The pixel size an image file's header claims, for the formats the image
// loaders behind Coin decode here (PNG, JPEG, GIF, TIFF, BMP, SGI RGB,
// Softimage PIC, the decoder's own PIC, and TGA by its name). Only the header is read, so an image
// can be judged before a loader allocates for it.

#include <string>

struct ImageHeaderSize {
    bool known = false;  // false: not an image format recognised here, or a header cut short
    long long width = 0;
    long long height = 0;
    // The fewest components a pixel the decoder makes of such an image has
    // (1 where the header does not tell): a PNG's transparency chunk or a
    // JPEG's four channels can only add to it, so a load's bound on the
    // pixels it keeps can judge the claim before the image is decoded.
    int components = 1;
};

ImageHeaderSize readImageHeaderSize(const std::string& path);
