// Each format is walked from its signature to the start of its pixel data:
// every chunk, segment or block before that must lie whole inside the file.

#include "intake/ImageFileCheck.h"

#include <sys/stat.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "intake/ImageHeaderSize.h"

namespace {

class ImageBytes {
public:
    ImageBytes(const std::string& path, long long size) : myIn(path, std::ios::binary), mySize(size) {}
    bool open() const { return bool(myIn); }
    long long size() const { return mySize; }
    bool holds(long long offset, long long count) const { return offset >= 0 && count >= 0 && offset + count <= mySize; }

    // `count` bytes at `offset`, or nothing when they are not all in the file.
    std::vector<unsigned char> at(long long offset, size_t count)
    {
        if (offset < 0 || offset + (long long)count > mySize) return {};
        std::vector<unsigned char> bytes(count);
        myIn.clear();
        myIn.seekg(offset);
        myIn.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(count));
        if (size_t(myIn.gcount()) != count) return {};
        return bytes;
    }

private:
    std::ifstream myIn;
    long long mySize;
};

uint32_t big16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t big32(const unsigned char* p) { return big16(p) << 16 | big16(p + 2); }
uint32_t little16(const unsigned char* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t little32(const unsigned char* p) { return little16(p + 2) << 16 | little16(p); }

std::string cutShort(const std::string& what, long long size)
{
    return "is cut short: " + what + " runs past its end (" + std::to_string(size) + " bytes)";
}

std::string printableType(const unsigned char* type)
{
    std::string text;
    for (int i = 0; i < 4; ++i) text += (type[i] >= 0x20 && type[i] < 0x7F) ? char(type[i]) : '?';
    return text;
}

// Chunks up to the first image data chunk; the PNG reader loops for ever on
// a file that ends inside one of them.
std::string pngLayoutFault(ImageBytes& file)
{
    long long at = 8;
    for (int chunks = 0;; ++chunks) {
        const std::vector<unsigned char> head = file.at(at, 8);
        if (head.empty()) return cutShort("chunk " + std::to_string(chunks + 1) + "'s header, before the image data,",
                                          file.size());
        const uint32_t length = big32(head.data());
        const std::string type = printableType(&head[4]);
        if (length > 0x7FFFFFFFu) return "is damaged: its '" + type + "' chunk claims " + std::to_string(length) + " bytes";
        if (type == "IDAT") return {};
        if (type == "IEND") return "is damaged: it ends before any image data";
        if (!file.holds(at, 12 + (long long)length))
            return cutShort("its '" + type + "' chunk, before the image data,", file.size());
        at += 12 + (long long)length;
    }
}

std::string jpegLayoutFault(ImageBytes& file)
{
    long long at = 2;
    for (;;) {
        const std::vector<unsigned char> marker = file.at(at, 2);
        if (marker.empty()) return cutShort("a marker before the image data", file.size());
        if (marker[0] != 0xFF) return {};  // damaged: the decoder reports it
        const unsigned code = marker[1];
        if (code == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (code == 0xD8 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            at += 2;
            continue;
        }
        if (code == 0xD9) return {};  // no image: the decoder reports it
        const std::vector<unsigned char> length = file.at(at + 2, 2);
        if (length.empty() || !file.holds(at + 2, big16(length.data())))
            return cutShort("a marker segment before the image data", file.size());
        if (code == 0xDA) return {};  // the scan starts: a cut there decodes as grey
        at += 2 + big16(length.data());
    }
}

std::string gifLayoutFault(ImageBytes& file)
{
    const std::vector<unsigned char> screen = file.at(0, 13);
    if (screen.empty()) return cutShort("its header", file.size());
    long long at = 13;
    if (screen[10] & 0x80) at += 3LL << ((screen[10] & 7) + 1);
    auto skipBlocks = [&]() -> bool {
        for (;;) {
            const std::vector<unsigned char> count = file.at(at, 1);
            if (count.empty()) return false;
            at += 1 + count[0];
            if (count[0] == 0) return true;
        }
    };
    for (;;) {
        const std::vector<unsigned char> kind = file.at(at, 1);
        if (kind.empty()) return cutShort("a block before the image data", file.size());
        if (kind[0] == 0x21) {
            at += 2;
            if (!skipBlocks()) return cutShort("an extension block before the image data", file.size());
            continue;
        }
        if (kind[0] != 0x2C) return {};  // the trailer or damage: the decoder reports it
        const std::vector<unsigned char> image = file.at(at, 11);
        if (image.empty()) return cutShort("its image descriptor", file.size());
        if (image[9] & 0x80) {
            at += 10 + (3LL << ((image[9] & 7) + 1));
            if (!file.holds(at, 1)) return cutShort("its image's colour table", file.size());
        }
        return {};
    }
}

std::string tiffLayoutFault(ImageBytes& file, bool little)
{
    const std::vector<unsigned char> head = file.at(0, 8);
    if (head.empty()) return cutShort("its header", file.size());
    const long long directory = little ? little32(&head[4]) : big32(&head[4]);
    const std::vector<unsigned char> count = file.at(directory, 2);
    if (count.empty()) return cutShort("its first directory", file.size());
    const long long entries = little ? little16(count.data()) : big16(count.data());
    if (!file.holds(directory + 2, entries * 12)) return cutShort("its first directory", file.size());
    return {};
}

// The SGI reader keeps a row buffer for at most four channels and takes the
// channel count from the header whatever its dimension says; a run-length
// file's row tables give every row of every channel, and a negative row
// length makes the reader copy the rest of the file into a row-sized buffer.
std::string sgiLayoutFault(ImageBytes& file)
{
    const std::vector<unsigned char> head = file.at(0, 512);
    if (head.empty()) return cutShort("its 512-byte header", file.size());
    const uint32_t channels = big16(&head[10]);
    if (channels < 1 || channels > 4)
        return "has " + std::to_string(channels) + " channels (an SGI image has 1 to 4)";
    if (head[2] != 1) return {};
    const long long rows = (long long)big16(&head[8]) * channels;
    const std::vector<unsigned char> tables = file.at(512, size_t(rows * 8));
    if (rows > 0 && tables.empty()) return cutShort("its row tables", file.size());
    for (long long row = 0; row < rows; ++row) {
        const int32_t length = int32_t(big32(&tables[size_t((rows + row) * 4)]));
        if (length < 0 || length > file.size())
            return "has a row of " + std::to_string(length) + " bytes in a file of " + std::to_string(file.size());
    }
    return {};
}

// The 14-byte file header and the info header, whose first field is its own
// size (12 bytes for OS/2 1.x, 40 and more for Windows).
std::string bitmapLayoutFault(ImageBytes& file)
{
    const std::vector<unsigned char> infoSize = file.at(14, 4);
    if (infoSize.empty() || !file.holds(0, 14 + (long long)little32(infoSize.data())))
        return cutShort("its header", file.size());
    return {};
}

std::string layoutFault(ImageBytes& file)
{
    const std::vector<unsigned char> h = file.at(0, std::min<long long>(file.size(), 16));
    const size_t n = h.size();
    if (n >= 8 && std::memcmp(h.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return pngLayoutFault(file);
    if (n >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return jpegLayoutFault(file);
    if (n >= 3 && std::memcmp(h.data(), "GIF", 3) == 0) return gifLayoutFault(file);  // any version, as read
    if (n >= 4 && std::memcmp(h.data(), "II*\0", 4) == 0) return tiffLayoutFault(file, true);
    if (n >= 4 && std::memcmp(h.data(), "MM\0*", 4) == 0) return tiffLayoutFault(file, false);
    if (n >= 2 && big16(h.data()) == 474) return sgiLayoutFault(file);
    if (n >= 2 && h[0] == 'B' && h[1] == 'M') return bitmapLayoutFault(file);
    return {};
}

}  // namespace

std::string imageFileFault(const std::string& path, const ImageFileLimits& limits)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return {};
    if (!S_ISREG(info.st_mode)) return "is not a regular file (a device, FIFO or folder)";
    ImageBytes file(path, info.st_size);
    if (!file.open()) return {};
    const ImageHeaderSize size = readImageHeaderSize(path);
    if (size.known && (size.width > limits.maxSide || size.height > limits.maxSide ||
                       size.width * size.height > limits.maxPixels))
        return "claims " + std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels (at most " +
               std::to_string(limits.maxSide) + " on a side and " + std::to_string(limits.maxPixels) + " in all)";
    return layoutFault(file);
}
