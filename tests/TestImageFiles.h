#pragma once
// Small image files written byte by byte for the image checks' tests: a
// decodable PNG with ancillary chunks before its image data (and where each
// chunk starts), and layouts of the other formats up to their pixel data.

#include <cstdint>
#include <string>
#include <vector>

namespace test_images {

inline std::string be16(unsigned v) { return {char(v >> 8), char(v)}; }
inline std::string le16(unsigned v) { return {char(v), char(v >> 8)}; }
inline std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }
inline std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

inline uint32_t crc32(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zlib stream of one stored (uncompressed) deflate block.
inline std::string zlibStored(const std::string& data)
{
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    const unsigned n = unsigned(data.size());
    return std::string("\x78\x01\x01", 3) + le16(n) + le16(~n & 0xFFFF) + data + be32(b << 16 | a);
}

struct Png {
    std::string bytes;
    std::vector<std::string> types;   // the chunks in file order
    std::vector<size_t> starts;       // where each starts
    size_t imageData() const          // start of the image data chunk
    {
        for (size_t i = 0; i < types.size(); ++i)
            if (types[i] == "IDAT") return starts[i];
        return bytes.size();
    }
};

// An 8 x 8 RGB image with a gamma, a text and a pixel size chunk before its
// image data.
inline Png smallPng()
{
    Png png;
    png.bytes = std::string("\x89PNG\r\n\x1a\n", 8);
    auto chunk = [&](const std::string& type, const std::string& data) {
        png.types.push_back(type);
        png.starts.push_back(png.bytes.size());
        png.bytes += be32(uint32_t(data.size())) + type + data + be32(crc32(type + data));
    };
    std::string rows;
    for (int y = 0; y < 8; ++y) {
        rows += '\0';
        for (int x = 0; x < 24; ++x) rows += char((x * 30 + y * 7) & 0xFF);
    }
    chunk("IHDR", be32(8) + be32(8) + std::string("\x08\x02\0\0\0", 5));
    chunk("gAMA", be32(45455));
    chunk("tEXt", std::string("Comment\0a small test image", 26));
    chunk("pHYs", be32(2835) + be32(2835) + '\x01');
    chunk("IDAT", zlibStored(rows));
    chunk("IEND", "");
    return png;
}

}  // namespace test_images
