#pragma once
// Reference-counted pixel buffer. Rows run bottom-up: row 0 is the row at
// texture coordinate v = 0.

#include <cstddef>
#include <cstdint>

class Image {
public:
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    virtual ~Image();

    // Drops owned pixels, then borrows `pixels` (not owned) or, when null,
    // allocates size[0] * size[1] * components bytes. Returns false and
    // leaves an image of size 0 without pixels for a negative size or when
    // the buffer cannot be had; a size of 0 gives a valid empty image.
    bool set(const int size[2], int components, void* pixels);
    void freeData();

    // Bytes of pixel data that the current size describes.
    size_t byteCount() const;
    // True when the image has the pixels its size asks for (an empty image
    // has them trivially).
    bool hasPixels() const { return myData != nullptr || byteCount() == 0; }
    uint8_t* pixel(int x, int y) { return myData + (size_t(y) * size_t(myWidth) + size_t(x)) * size_t(myComponents); }
    const uint8_t* pixel(int x, int y) const
    {
        return myData + (size_t(y) * size_t(myWidth) + size_t(x)) * size_t(myComponents);
    }

    int32_t myRefCount = 0;
    int32_t myWidth = 0;
    int32_t myHeight = 0;
    int32_t myComponents = 0;
    uint8_t* myData = nullptr;
    bool myOwnsData = false;
};
