#pragma once
// The bytes of a scene file as the library's reader gets them. The reader
// takes a regular file of at least four bytes beginning "BZ" as bzip2 and
// one beginning 0x1f 0x8b as gzip, and reads their contents; any other file
// as it is. A damaged stream ends where it stops decoding (the reader sees
// the end of the file there); a bzip2 file ends with its first stream, as
// the reader's does, a gzip file with its last member.

#include <bzlib.h>
#include <zlib.h>

#include <cstddef>
#include <vector>

class SceneFileBytes {
public:
    enum class Format { Plain, Gzip, Bzip2 };

    // Reads from the descriptor's current position (the file's start); the
    // descriptor stays the caller's.
    explicit SceneFileBytes(int fd);
    ~SceneFileBytes();
    SceneFileBytes(const SceneFileBytes&) = delete;
    SceneFileBytes& operator=(const SceneFileBytes&) = delete;

    Format format() const { return myFormat; }

    // Up to `size` bytes of the contents; 0 at their end.
    size_t read(unsigned char* into, size_t size);

private:
    // At least `bytes` compressed bytes read ahead; false when the file
    // ends before.
    bool fill(size_t bytes = 1);
    size_t readGzip(unsigned char* into, size_t size);
    size_t readBzip2(unsigned char* into, size_t size);

    int myFd;
    Format myFormat = Format::Plain;
    bool myEnded = false;
    std::vector<unsigned char> myInput;  // compressed bytes read ahead
    size_t myInputStart = 0, myInputEnd = 0;
    z_stream myGzip{};
    bz_stream myBzip2{};
};
