/*
 * Releases, sizes and binds an Image's pixel buffer. set always frees the old pixels first through
 * freeData, then either borrows the caller's pointer or allocates its own block, and records the
 * size only once the buffer is in place; freeData frees only memory the image allocated.
 */
#include "core/Image.h"

#include <cstdlib>
#include <limits>

Image::~Image()
{
    freeData();
}

void Image::freeData()
{
    if (myData && myOwnsData) std::free(myData);
    myData = nullptr;
    myOwnsData = false;
}

size_t Image::byteCount() const
{
    if (myWidth <= 0 || myHeight <= 0 || myComponents <= 0) return 0;
    return size_t(myWidth) * size_t(myHeight) * size_t(myComponents);
}

bool Image::set(const int size[2], int components, void* pixels)
{
    freeData();
    // The size is cleared before validation, so every failing return leaves an empty image behind.
    myWidth = myHeight = myComponents = 0;
    if (size[0] < 0 || size[1] < 0 || components < 0) return false;

    size_t bytes = size_t(size[0]) * size_t(size[1]);
    // The byte count is width times height times components, and this test rejects a product that
    // would not fit in size_t before it is multiplied out.
    if (components != 0 && bytes > std::numeric_limits<size_t>::max() / size_t(components)) return false;
    bytes *= size_t(components);

    if (pixels) {
        myData = static_cast<uint8_t*>(pixels);
        myOwnsData = false;
    } else if (bytes > 0) {
        myData = static_cast<uint8_t*>(std::malloc(bytes));
        if (!myData) return false;
        myOwnsData = true;
    }
    myWidth = size[0];
    myHeight = size[1];
    myComponents = components;
    return true;
}
