#pragma once
// Small image files written byte by byte for the image checks' and the
// decoder's tests: a decodable PNG with ancillary chunks before its image
// data (and where each chunk starts), and whole images of every format the
// decoder reads, their pixels a pattern of their coordinates.

#include <algorithm>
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

// A zlib stream of stored (uncompressed) deflate blocks.
inline std::string zlibStored(const std::string& data)
{
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    std::string stream("\x78\x01", 2);
    size_t at = 0;
    do {
        const unsigned n = unsigned(std::min<size_t>(data.size() - at, 65535));
        stream += char(at + n == data.size() ? 1 : 0) + le16(n) + le16(~n & 0xFFFF) + data.substr(at, n);
        at += n;
    } while (at < data.size());
    return stream + be32(b << 16 | a);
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

// A pixel pattern that differs in every row, column and channel.
inline unsigned char patternValue(int x, int y, int channel) { return (unsigned char)(x * 37 + y * 11 + channel * 71); }

// A PNG of the colour type (0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6
// RGBA) and bit depth 8 or 16; `textAfterImageData` puts a tEXt chunk
// between the image data and the end.
inline Png pngImage(int width, int height, int colourType, int bitDepth, bool textAfterImageData = false)
{
    const int channels = colourType == 0 || colourType == 3 ? 1 : colourType == 4 ? 2 : colourType == 2 ? 3 : 4;
    Png png;
    png.bytes = std::string("\x89PNG\r\n\x1a\n", 8);
    auto chunk = [&](const std::string& type, const std::string& data) {
        png.types.push_back(type);
        png.starts.push_back(png.bytes.size());
        png.bytes += be32(uint32_t(data.size())) + type + data + be32(crc32(type + data));
    };
    std::string rows;
    for (int y = 0; y < height; ++y) {
        rows += '\0';
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                if (bitDepth == 16) rows += char(patternValue(x, y, c + 5));
                rows += char(patternValue(x, y, c));
            }
    }
    chunk("IHDR", be32(uint32_t(width)) + be32(uint32_t(height)) + char(bitDepth) + char(colourType) +
                      std::string(3, '\0'));
    if (colourType == 3) {
        std::string palette;
        for (int i = 0; i < 256; ++i) palette += std::string{char(i), char(255 - i), char(i * 7)};
        chunk("PLTE", palette);
    }
    chunk("IDAT", zlibStored(rows));
    if (textAfterImageData) chunk("tEXt", std::string("Comment\0a note written after the image data", 44));
    chunk("IEND", "");
    return png;
}

// A GIF89a of one image with a 256-colour table. Its data codes every pixel
// as a literal and clears the code table before it would grow past 9 bits.
inline std::string gifImage(int width, int height)
{
    std::string bytes = "GIF89a" + le16(unsigned(width)) + le16(unsigned(height)) + "\xF7" + '\0' + '\0';
    for (int i = 0; i < 256; ++i) bytes += std::string{char(i * 3), char(255 - i), char(i)};
    bytes += ',' + le16(0) + le16(0) + le16(unsigned(width)) + le16(unsigned(height)) + '\0' + '\x08';
    std::string packed;
    uint32_t bits = 0;
    int count = 0;
    auto code = [&](unsigned value) {
        bits |= uint32_t(value) << count;
        count += 9;
        while (count >= 8) {
            packed += char(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    int sinceClear = 0;
    code(256);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (sinceClear == 250) {
                code(256);
                sinceClear = 0;
            }
            code(patternValue(x, y, 0));
            ++sinceClear;
        }
    code(257);
    if (count > 0) packed += char(bits & 0xFF);
    for (size_t at = 0; at < packed.size(); at += 255) {
        const std::string block = packed.substr(at, 255);
        bytes += char(block.size()) + block;
    }
    return bytes + '\0' + ';';
}

// An uncompressed little-endian TIFF of one strip: photometric 1 (grey), 2
// (RGB, with an alpha sample when `channels` is 4) or 3 (palette).
inline std::string tiffImage(int width, int height, int photometric, int channels)
{
    std::string pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) pixels += char(patternValue(x, y, c));
    struct Entry {
        unsigned tag, type;
        uint32_t count, value;
    };
    std::vector<Entry> entries = {{256, 3, 1, uint32_t(width)},     {257, 3, 1, uint32_t(height)},
                                  {258, 3, uint32_t(channels), 0},  {259, 3, 1, 1},
                                  {262, 3, 1, uint32_t(photometric)}, {273, 4, 1, 0},
                                  {277, 3, 1, uint32_t(channels)},  {278, 3, 1, uint32_t(height)},
                                  {279, 4, 1, uint32_t(pixels.size())}, {284, 3, 1, 1}};
    if (photometric == 3) entries.push_back({320, 3, 3 * 256, 0});
    if (channels == 4) entries.push_back({338, 3, 1, 2});
    const uint32_t tables = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
    std::string extra;  // values that do not fit an entry
    auto place = [&](const std::string& data) {
        const uint32_t at = tables + uint32_t(extra.size());
        extra += data;
        return at;
    };
    std::string bitsPerSample;
    for (int c = 0; c < channels; ++c) bitsPerSample += le16(8);
    std::string directory = le16(unsigned(entries.size()));
    for (Entry& entry : entries) {
        if (entry.tag == 258 && channels > 2) entry.value = place(bitsPerSample);
        if (entry.tag == 258 && channels <= 2) entry.value = 8;
        if (entry.tag == 320) {
            std::string map;
            for (int plane = 0; plane < 3; ++plane)
                for (int i = 0; i < 256; ++i) map += le16(unsigned((i * (plane + 3)) & 0xFF) * 257);
            entry.value = place(map);
        }
    }
    const uint32_t pixelStart = tables + uint32_t(extra.size());
    for (const Entry& entry : entries) {
        const uint32_t value = entry.tag == 273 ? pixelStart : entry.value;
        directory += le16(entry.tag) + le16(entry.type) + le32(entry.count);
        directory += entry.type == 3 && entry.count == 1 ? le16(value) + le16(0) : le32(value);
    }
    return std::string("II*\0", 4) + le32(8) + directory + le32(0) + extra + pixels;
}

// A true-colour TGA of 3 or 4 bytes a pixel, raw (type 2) or run-length
// encoded (type 10, runs of two equal pixels and single raw pixels).
inline std::string tgaImage(int width, int height, int bytesPerPixel, bool runLength)
{
    std::string bytes = std::string{'\0', '\0', char(runLength ? 10 : 2)} + std::string(9, '\0') +
                        le16(unsigned(width)) + le16(unsigned(height)) + char(bytesPerPixel * 8) +
                        char(bytesPerPixel == 4 ? 8 : 0);
    auto pixel = [&](int x, int y) {
        std::string value;
        for (int c = 0; c < bytesPerPixel; ++c) value += char(patternValue(x / (runLength ? 2 : 1) * 2, y, c));
        return value;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!runLength) {
                bytes += pixel(x, y);
            } else if (x % 2 == 0 && x + 1 < width) {
                bytes += char(0x81) + pixel(x, y);  // a run of two
                ++x;
            } else {
                bytes += char(0x00) + pixel(x, y);  // one raw pixel
            }
        }
    return bytes;
}

// An SGI RGB image of 1 byte a channel, raw or run-length encoded.
inline std::string sgiImage(int width, int height, int channels, bool runLength)
{
    std::string bytes = be16(474) + char(runLength ? 1 : 0) + char(1) + be16(channels > 1 ? 3 : 2) +
                        be16(unsigned(width)) + be16(unsigned(height)) + be16(unsigned(channels)) + be32(0) +
                        be32(255) + std::string(492, '\0');
    std::vector<std::string> rows;
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < height; ++y) {
            std::string row;
            if (runLength) {
                for (int x = 0; x < width; x += 100) {
                    const int n = std::min(100, width - x);
                    row += char(0x80 | n);
                    for (int i = 0; i < n; ++i) row += char(patternValue(x + i, y, c));
                }
                row += '\0';
            } else {
                for (int x = 0; x < width; ++x) row += char(patternValue(x, y, c));
            }
            rows.push_back(row);
        }
    if (runLength) {
        uint32_t at = 512 + 8 * uint32_t(rows.size());
        std::string starts, lengths;
        for (const std::string& row : rows) {
            starts += be32(at);
            lengths += be32(uint32_t(row.size()));
            at += uint32_t(row.size());
        }
        bytes += starts + lengths;
    }
    for (const std::string& row : rows) bytes += row;
    return bytes;
}

// The decoder's PIC: signature, sizes, a 256-colour palette at byte 32 and
// one index a pixel.
inline std::string picImage(int width, int height)
{
    std::string bytes = std::string("\x19\x91", 2) + le16(unsigned(width)) + le16(unsigned(height));
    bytes.resize(32, '\0');
    for (int i = 0; i < 256; ++i) bytes += std::string{char(i), char(i * 5), char(255 - i)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bytes += char(patternValue(x, y, 0));
    return bytes;
}

// An OS/2 1.x bitmap: a 12-byte info header of 16-bit sizes, 24-bit rows
// padded to four bytes.
inline std::string os2Bitmap(int width, int height)
{
    std::string rows;
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) row += char(patternValue(x, y, c));
        row.resize((row.size() + 3) / 4 * 4, '\0');
        rows += row;
    }
    return "BM" + le32(uint32_t(26 + rows.size())) + le32(0) + le32(26) + le32(12) + le16(unsigned(width)) +
           le16(unsigned(height)) + le16(1) + le16(24) + rows;
}

}  // namespace test_images
