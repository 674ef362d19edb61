// Image headers, read field by field; every offset is checked against what
// was read, so a short or damaged header is simply not known.

#include "intake/ImageHeaderSize.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// Reads up to `size` bytes at `offset`; fewer at the end of the file.
std::vector<unsigned char> readAt(std::ifstream& in, long long offset, size_t size)
{
    std::vector<unsigned char> bytes(size);
    in.clear();
    in.seekg(offset);
    if (!in) return {};
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

uint32_t big16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t big32(const unsigned char* p) { return big16(p) << 16 | big16(p + 2); }
uint32_t little16(const unsigned char* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t little32(const unsigned char* p) { return little16(p + 2) << 16 | little16(p); }

ImageHeaderSize sized(long long width, long long height, int components = 1)
{
    return {true, width, height, components};
}

ImageHeaderSize jpegSize(std::ifstream& in)
{
    // Markers from the start of the file to the first start-of-frame.
    long long at = 2;
    for (int markers = 0; markers < 10000; ++markers) {
        const std::vector<unsigned char> head = readAt(in, at, 10);
        if (head.size() < 4 || head[0] != 0xFF) return {};
        const unsigned marker = head[1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (head.size() < 9) return {};
            // Grey scans decode as one component, colour ones as RGB; other
            // channel counts are not judged here.
            const int components = head.size() >= 10 && head[9] == 3 ? 3 : 1;
            return sized(big16(&head[7]), big16(&head[5]), components);
        }
        if (marker == 0xD9 || marker == 0xDA) return {};  // no frame before the scan
        at += 2 + big16(&head[2]);
    }
    return {};
}

ImageHeaderSize tiffSize(std::ifstream& in, bool little)
{
    auto u16 = [&](const unsigned char* p) { return little ? little16(p) : big16(p); };
    auto u32 = [&](const unsigned char* p) { return little ? little32(p) : big32(p); };
    const std::vector<unsigned char> head = readAt(in, 0, 8);
    if (head.size() < 8) return {};
    const long long directory = u32(&head[4]);
    const std::vector<unsigned char> count = readAt(in, directory, 2);
    if (count.size() < 2) return {};
    const unsigned entries = u16(count.data());
    const std::vector<unsigned char> table = readAt(in, directory + 2, size_t(entries) * 12);
    long long width = -1, height = -1, photometric = -1;
    for (size_t e = 0; e + 12 <= table.size(); e += 12) {
        const unsigned tag = u16(&table[e]);
        const unsigned type = u16(&table[e + 2]);
        const long long value = type == 3 ? u16(&table[e + 8]) : u32(&table[e + 8]);
        if (tag == 256) width = value;
        if (tag == 257) height = value;
        if (tag == 262) photometric = value;
    }
    if (width < 0 || height < 0) return {};
    // RGB and palette images decode as RGB at least.
    return sized(width, height, photometric == 2 || photometric == 3 ? 3 : 1);
}

// The info header after the 14-byte file header says by its own size which
// it is: OS/2 1.x's 12 bytes hold 16-bit sizes, the later ones (OS/2 2.x,
// Windows) signed 32-bit sizes, a negative height for rows stored top down.
ImageHeaderSize bitmapSize(const std::vector<unsigned char>& h)
{
    const uint32_t infoSize = little32(&h[14]);
    if (infoSize == 12) {
        if (h.size() < 22) return {};
        return sized(little16(&h[18]), little16(&h[20]));
    }
    if (infoSize < 16 || h.size() < 26) return {};
    const long long width = int32_t(little32(&h[18]));
    const long long height = int32_t(little32(&h[22]));
    return sized(width < 0 ? -width : width, height < 0 ? -height : height);
}

bool endsWith(const std::string& text, const char* tail)
{
    const size_t n = std::strlen(tail);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != tail[i]) return false;
    return true;
}

}  // namespace

ImageHeaderSize readImageHeaderSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    const std::vector<unsigned char> h = readAt(in, 0, 96);
    const size_t n = h.size();
    if (n >= 24 && std::memcmp(h.data(), "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(&h[12], "IHDR", 4) == 0) {
        // By colour type: grey, -, RGB, palette (decoded as RGB), grey and
        // alpha, -, RGBA.
        static constexpr int kComponents[7] = {1, 1, 3, 3, 2, 1, 4};
        const int components = n >= 26 && h[25] < 7 ? kComponents[h[25]] : 1;
        return sized(big32(&h[16]), big32(&h[20]), components);
    }
    if (n >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return jpegSize(in);
    // The GIF reader takes any file that begins "GIF", whatever its version.
    // It decodes the whole logical screen as RGBA.
    if (n >= 10 && std::memcmp(h.data(), "GIF", 3) == 0) return sized(little16(&h[6]), little16(&h[8]), 4);
    if (n >= 8 && std::memcmp(h.data(), "II*\0", 4) == 0) return tiffSize(in, true);
    if (n >= 8 && std::memcmp(h.data(), "MM\0*", 4) == 0) return tiffSize(in, false);
    if (n >= 18 && h[0] == 'B' && h[1] == 'M') return bitmapSize(h);
    if (n >= 12 && big16(h.data()) == 474) {  // SGI RGB: grey, RGB and RGBA a component a channel
        const int channels = int(big16(&h[10]));
        return sized(big16(&h[6]), big16(&h[8]), channels == 3 || channels == 4 ? channels : 1);
    }
    if (n >= 10 && big16(h.data()) == 474) return sized(big16(&h[6]), big16(&h[8]));
    if (n >= 92 && big32(h.data()) == 0x5380F634) return sized(big16(&h[88]), big16(&h[90]));  // Softimage PIC
    // The PIC files the decoder reads: a palette and one index per pixel.
    if (n >= 6 && h[0] == 0x19 && h[1] == 0x91) return sized(little16(&h[2]), little16(&h[4]), 3);
    if (n >= 18 && endsWith(path, ".tga")) {
        // True colour (raw or run-length) of 16 or 24 bits decodes as RGB, of 32 as RGBA.
        const bool trueColour = h[2] == 2 || h[2] == 10;
        const int components = !trueColour ? 1 : h[16] == 32 ? 4 : h[16] == 16 || h[16] == 24 ? 3 : 1;
        return sized(little16(&h[12]), little16(&h[14]), components);
    }
    return {};
}
