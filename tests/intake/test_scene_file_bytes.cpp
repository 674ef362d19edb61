// A scene file's bytes as the library's reader gets them: plain files as
// they are, gzip and bzip2 files by their contents, as far as they decode.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "intake/SceneFileBytes.h"
#include "tests/TestCompression.h"
#include "tests/TestTempDir.h"

using namespace test_compression;

namespace {

// Opens the file read-only, lets a SceneFileBytes detect the format and then pulls `chunk` bytes
// per read until a read returns 0; the detected format comes back through `format`, and a file
// that cannot be opened yields the text "(cannot open)".
std::string readAll(const std::string& path, size_t chunk, SceneFileBytes::Format& format)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "(cannot open)";
    std::string contents;
    {
        // The reader lives in an inner scope so it is destroyed before the descriptor it reads
        // from is closed.
        SceneFileBytes bytes(fd);
        format = bytes.format();
        std::vector<unsigned char> buffer(chunk);
        for (size_t n; (n = bytes.read(buffer.data(), buffer.size())) > 0;)
            contents.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    ::close(fd);
    return contents;
}

// Text that compresses, but not to nothing.
std::string sceneText(int lines, int seed)
{
    std::string text = "#Inventor V2.1 ascii\n\n";
    for (int i = 0; i < lines; ++i)
        text += "Coordinate3 { point [ " + std::to_string(i * seed % 9973) + " 0 " + std::to_string(i) + " ] }\n";
    return text;
}

}  // namespace

TEST(SceneFileBytes, ContentsAreReadAsTheReaderReadsThem)
{
    using Format = SceneFileBytes::Format;
    // Two texts of different lengths and seeds, so a concatenation shows whether the second member
    // or stream was read.
    const std::string first = sceneText(2000, 7), second = sceneText(300, 11);
    // bzip2 decodes whole blocks (900 kB): one cut short needs a block before the cut.
    const std::string big = sceneText(40000, 13);
    const std::string gz = gzipped(first), bz = bzipped(first), bigBz = bzipped(big);
    ASSERT_FALSE(gz.empty());
    ASSERT_FALSE(bz.empty());
    ASSERT_FALSE(bigBz.empty());
    // The gzip trailer is a 4-byte CRC-32 followed by a 4-byte length, so size - 8 is the first
    // CRC byte; the case below still expects every decoded byte.
    std::string badChecksum = gz;
    badChecksum[badChecksum.size() - 8] ^= 0x01;
    struct Case {
        const char* name;
        std::string file;
        Format format;
        std::string contents;
        // False: the whole contents, byte for byte; true: the read must stop somewhere inside
        // them.
        bool prefix = false;  // a damaged stream: a non-empty part of the contents from their start
    };
    const std::vector<Case> cases = {
        {"plain text", first, Format::Plain, first},
        {"empty file", "", Format::Plain, ""},
        {"three bytes beginning BZ", "BZh", Format::Plain, "BZh"},
        {"gzip", gz, Format::Gzip, first},
        {"two gzip members", gz + gzipped(second), Format::Gzip, first + second},
        {"gzip and bytes after it", gz + "trailing bytes", Format::Gzip, first},
        {"gzip cut short", gz.substr(0, gz.size() / 2), Format::Gzip, first, true},
        {"gzip with a wrong checksum: every byte that decodes", badChecksum, Format::Gzip, first},
        {"bzip2", bz, Format::Bzip2, first},
        {"two bzip2 streams: the first", bz + bzipped(second), Format::Bzip2, first},
        {"bzip2 cut short", bigBz.substr(0, bigBz.size() * 3 / 4), Format::Bzip2, big, true},
        {"BZ and no bzip2 stream", "BZ is not bzip2", Format::Bzip2, ""},
    };
    for (const Case& c : cases) {
        // A 7-byte chunk splits the decoded output at many places; 65536 bytes reads it in few
        // calls.
        for (const size_t chunk : {size_t(7), size_t(1) << 16}) {
            SCOPED_TRACE(std::string(c.name) + ", read " + std::to_string(chunk) + " bytes at a time");
            TestTempDir dir("morvendil-file-bytes");
            Format format = Format::Plain;
            const std::string got = readAll(dir.write("scene.iv", c.file), chunk, format);
            EXPECT_EQ(format, c.format);
            if (!c.prefix) {
                EXPECT_EQ(got.size(), c.contents.size());
                EXPECT_TRUE(got == c.contents);
                continue;
            }
            // A damaged stream must still yield something, stop short of the full text, and agree
            // with the text from its first byte.
            EXPECT_GT(got.size(), 0u);
            EXPECT_LT(got.size(), c.contents.size());
            EXPECT_EQ(c.contents.compare(0, got.size(), got), 0);
        }
    }
}
