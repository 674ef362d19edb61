// Files that crash or hang the library's reader or its image loaders, and
// near misses that must still load. Each load runs in a child process with a
// time limit, so that a file the loader lets through fails its row instead
// of ending the test run.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/nodes/SoSeparator.h>

#include "pipeline/MorvendixScene.h"
#include "tests/pipeline/test_child_process.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace child_process_test;
using namespace scene_load_test;

namespace {

// Writes each row's scene into a fresh temporary folder and loads it in a child process capped at
// 2 GiB of memory and 60 seconds, with its stderr sent to a file. A row without a refusal must
// exit 0, meaning the read succeeded and produced triangles. A row with a refusal must exit 1 and
// print that reason, or its alternative, along with the folder's path. The helpers build the
// inputs by hand: deep separator nesting, PNG headers with valid checksums, gzip streams of stored
// blocks, and a library-written binary scene with one value count overwritten. kTriangle is the
// one-triangle body most rows wrap, so that a passing load yields more than zero triangles.
const char* const kTriangle =
    "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] } IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }";

// Reserving the full size first lets the appends run without reallocating; a count of zero gives
// an empty string.
std::string repeat(const std::string& piece, int count)
{
    std::string text;
    text.reserve(piece.size() * size_t(count));
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// Each level opens a separator before the body and closes one after it, so the text stays balanced
// at any depth; nested(2, "X") gives "Separator { Separator { X } }".
std::string nested(int levels, const std::string& inside)
{
    return repeat("Separator { ", levels) + inside + repeat(" }", levels);
}

// Reflected CRC-32, computed one bit at a time: 0u - (crc & 1u) is all ones when the low bit is
// set and zero otherwise, so the polynomial is XORed in only then. The start value and the final
// inversion match the checksum that PNG chunks and gzip trailers carry.
uint32_t crc32(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Most significant byte first, the order PNG uses for lengths and dimensions; 13 becomes the bytes
// 0, 0, 0, 13.
std::string bigEndian32(uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// Least significant byte first, the order of the gzip trailer fields.
std::string littleEndian32(uint32_t value)
{
    return {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
}

// A PNG signature and header chunk claiming the size; no image data follows.
std::string pngHeader(uint32_t width, uint32_t height)
{
    // The chunk string holds the type and the data together because the PNG checksum covers both
    // but not the length. The data is 13 bytes: two 4-byte dimensions plus five more.
    const std::string chunk = "IHDR" + bigEndian32(width) + bigEndian32(height) + std::string("\x08\x02\0\0\0", 5);
    // Signature, then the data length, the chunk, and its checksum, so the header is well formed
    // and only the claimed size is extreme.
    return std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian32(13) + chunk + bigEndian32(crc32(chunk));
}

// gzip of stored (uncompressed) deflate blocks.
std::string gzip(const std::string& data)
{
    // The fixed 10-byte gzip header, followed by the deflate blocks.
    std::string out("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
    size_t at = 0;
    // A do-while loop, so that empty data still emits one final stored block of length zero and
    // the stream ends properly.
    do {
        // A stored block's length field is 16 bits, so blocks hold at most 65535 bytes; 150000
        // bytes become blocks of 65535, 65535 and 18930, and only the last is flagged final.
        const size_t n = std::min<size_t>(data.size() - at, 65535);
        const bool last = at + n == data.size();
        // The block header byte: 1 marks the final stored block and 0 any earlier one.
        out += char(last ? 1 : 0);
        out += char(n & 0xFF);
        out += char(n >> 8);
        // LEN is followed by its ones' complement NLEN, both little-endian; an inflater checks
        // each against the other.
        out += char(~n & 0xFF);
        out += char((~n >> 8) & 0xFF);
        out += data.substr(at, n);
        at += n;
    } while (at < data.size());
    // The trailer is the CRC-32 of the uncompressed data followed by its length modulo 2^32, both
    // little-endian.
    return out + littleEndian32(crc32(data)) + littleEndian32(uint32_t(data.size()));
}

// A small binary scene written by the library, whose coordinate index count
// then claims half a billion values.
std::string damagedBinaryScene()
{
    const std::string text = inventorFile(std::string("Separator { ") + kTriangle + " }");
    std::string bytes = binaryScene(text);
    if (bytes.empty()) return {};
    // The field name, padded to four bytes, is followed by the value count.
    const size_t name = bytes.find("coordIndex");
    // "coordIndex" is 10 bytes padded to 12, so the count sits at name+12 through name+15, and
    // name+16 bytes must exist.
    if (name == std::string::npos || name + 16 > bytes.size()) return {};
    // 0x20000000 is 536870912 values, although the field holds only four.
    bytes.replace(name + 12, 4, bigEndian32(0x20000000));
    return bytes;
}

// One row of the table; the same folder-writing lambda and expected reason drive both the child
// load and the checks on its output.
struct Case {
    const char* name;
    // Writes the scene (and what it names) into the folder; returns the file to load.
    std::function<std::string(const TempDir&)> write;
    const char* refusal;  // nullptr: the file loads
    // Another reason a sound refusal gives where the machine takes another
    // path (a larger stack, more memory), or nullptr.
    const char* otherRefusal = nullptr;
};

// The exit code is 0 only when the read succeeds and yields triangles, and 1 otherwise; a crash,
// kill or timeout shows up in result as a different outcome rather than as 1. The logged stderr is
// returned whatever happened.
std::string loadInChild(const std::string& file, const std::string& log, ChildResult& result)
{
    ChildLimits limits;
    limits.memoryKb = 2L * 1024 * 1024;
    limits.seconds = 60;
    limits.stderrPath = log;
    result = runInChild(
        [&] {
            RefPointer<MorvendixScene> scene = new MorvendixScene;
            // The && short-circuits, so the triangle count is read only after a successful read.
            const bool loaded = scene->readInventorScene(file) && scene->myNumTriangles > 0;
            scene->releaseData();
            return loaded ? 0 : 1;
        },
        limits);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::vector<Case>& cases()
{
    // Built once per process. Most dangerous inputs sit next to a near miss that must still load,
    // such as nesting 12000 deep versus 200 deep, so a screen that is too strict fails as well.
    static const std::vector<Case> table = {
        {"nesting 12000 deep",
         [](const TempDir& d) { return d.write("deep.iv", inventorFile(nested(12000, kTriangle))); },
         "nested more than 1000 levels deep"},
        {"nesting 200 deep",
         [](const TempDir& d) { return d.write("deep.iv", inventorFile(nested(200, kTriangle))); }, nullptr},
        {"nesting deep across an include",
         [](const TempDir& d) {
             // Each file alone is 600 deep, under the 1000-level limit; only through the include
             // does the depth reach 1200, so the depth must be counted across files.
             d.write("inner.iv", inventorFile(nested(600, kTriangle)));
             return d.write("outer.iv", inventorFile(nested(600, "File { name \"inner.iv\" }")));
         },
         "nested more than 1000 levels deep"},
        {"file includes itself",
         [](const TempDir& d) {
             return d.write("self.iv", inventorFile(std::string("Separator { ") + kTriangle +
                                                    " File { name \"self.iv\" } }"));
         },
         "includes itself"},
        {"files include each other",
         [](const TempDir& d) {
             // b.iv lives in sub/ and names ../a.iv, so the cycle closes only when an include
             // resolves relative to the file that names it.
             d.write("sub/b.iv", inventorFile("Separator { File { name \"../a.iv\" } }"));
             return d.write("a.iv", inventorFile(std::string("Separator { ") + kTriangle +
                                                 " File { name \"sub/b.iv\" } }"));
         },
         "includes itself"},
        {"include of a regular file beside the including file",
         [](const TempDir& d) {
             // middle.iv names leaf.iv without the parts/ prefix, so this row loads only if that
             // name is resolved beside middle.iv.
             d.write("parts/leaf.iv", inventorFile(kTriangle));
             d.write("parts/middle.iv", inventorFile("Separator { File { name \"leaf.iv\" } }"));
             return d.write("top.iv", inventorFile("Separator { File { name \"parts/middle.iv\" } }"));
         },
         nullptr},
        {"include of /dev/zero",
         [](const TempDir& d) {
             return d.write("zero.iv", inventorFile(std::string("Separator { ") + kTriangle +
                                                    " File { name \"/dev/zero\" } }"));
         },
         "not a regular file"},
        {"include of a FIFO",
         [](const TempDir& d) {
             // A FIFO with no writer: opening it for reading blocks, so it has to be refused on
             // its file type before it is read.
             mkfifo((d.path() / "pipe.iv").c_str(), 0600);
             return d.write("fifo.iv", inventorFile(std::string("Separator { ") + kTriangle +
                                                    " File { name \"pipe.iv\" } }"));
         },
         "not a regular file"},
        {"scene file that is a FIFO",
         [](const TempDir& d) {
             mkfifo((d.path() / "scene.iv").c_str(), 0600);
             return (d.path() / "scene.iv").string();
         },
         "not a regular file"},
        {"name of 64 KiB",
         [](const TempDir& d) {
             // A 65536-byte name, twice the 32768 bytes named in the reason.
             return d.write("name.iv",
                            inventorFile("DEF " + std::string(65536, 'n') + " Separator { " + kTriangle + " }"));
         },
         "word or name of 32768 bytes or more"},
        {"string of 64 KiB",
         [](const TempDir& d) {
             return d.write("string.iv", inventorFile("Separator { Info { string \"" + std::string(65536, 's') +
                                                      "\" } " + kTriangle + " }"));
         },
         "word or name of 32768 bytes or more"},
        {"string of 20 KiB and one of 200 KiB with spaces",
         [](const TempDir& d) {
             // The near miss: a 20000-byte string stays under 32768, and a 200000-byte string
             // broken up by spaces must still load.
             return d.write("string.iv", inventorFile("Separator { Info { string \"" + std::string(20000, 's') +
                                                      "\" } Info { string \"" + repeat("a b ", 50000) + "\" } " +
                                                      kTriangle + " }"));
         },
         nullptr},
        {"number of 1000 digits",
         [](const TempDir& d) {
             return d.write("number.iv",
                            inventorFile("Separator { Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] } "
                                         "IndexedFaceSet { coordIndex [ 0, 1, " +
                                         std::string(1000, '2') + ", -1 ] } }"));
         },
         "a number of more than 256 characters"},
        {"quote inside a word, which the reader may take two ways",
         [](const TempDir& d) {
             return d.write("quote.iv", inventorFile(std::string("Separator { Info { string abc\"def } ") +
                                                     kTriangle + " }"));
         },
         "a quote mark inside a word"},
        {"damaged binary file",
         [](const TempDir& d) { return d.write("damaged.iv", damagedBinaryScene()); }, "the library's reader"},
        {"intact binary file",
         [](const TempDir& d) {
             std::string bytes = damagedBinaryScene();
             // Setting the count back to 4 matches the values 0, 1, 2, -1, so the same bytes load
             // intact; binary scenes as such are not refused.
             bytes.replace(bytes.find("coordIndex") + 12, 4, bigEndian32(4));
             return d.write("binary.iv", bytes);
         },
         nullptr},
        // The reader's recursion overflows a stack of the usual 8 MB; under
        // a larger stack limit it reads the file, and the graph is refused
        // for its depth.
        {"compressed file nested 12000 deep",
         [](const TempDir& d) { return d.write("deep.iv.gz", gzip(inventorFile(nested(12000, kTriangle)))); },
         "nested more than 1000 levels deep"},
        {"compressed file",
         [](const TempDir& d) { return d.write("small.iv.gz", gzip(inventorFile(nested(20, kTriangle)))); },
         nullptr},
        {"texture PNG claiming 60000 x 60000",
         [](const TempDir& d) {
             // Only the header is written; 60000 x 60000 is 3.6 billion pixels, and nothing should
             // allocate for them.
             d.write("huge.png", pngHeader(60000, 60000));
             return d.write("huge.iv", inventorFile(std::string("Separator { Texture2 { filename \"huge.png\" } ") +
                                                    kTriangle + " }"));
         },
         "claims 60000 x 60000 pixels"},
        {"texture PNG in an included file, named by a list",
         [](const TempDir& d) {
             // A narrow size, 20000 x 8, that must be caught on width. It is named through a
             // Texture3 filename list in an included file, so the name resolves inside maps/.
             d.write("maps/wide.png", pngHeader(20000, 8));
             d.write("maps/part.iv", inventorFile("Separator { Texture3 { filenames [ \"wide.png\" ] } }"));
             return d.write("top.iv", inventorFile(std::string("Separator { File { name \"maps/part.iv\" } ") +
                                                   kTriangle + " }"));
         },
         "claims 20000 x 8 pixels"},
        {"texture that is a FIFO, in VRML 1.0",
         [](const TempDir& d) {
             // A VRML 1.0 header rather than an Inventor one, so the texture screen must cover
             // that format too.
             mkfifo((d.path() / "pipe.png").c_str(), 0600);
             return d.write("fifo.wrl", std::string("#VRML V1.0 ascii\n\nSeparator { Texture2 { filename "
                                                    "\"pipe.png\" } ") +
                                            kTriangle + " }\n");
         },
         "not a regular file"},
        {"ordinary texture",
         [](const TempDir& d) {
             // A real image, so the texture path itself is shown to load.
             std::filesystem::copy_file(dataDir() / "textures" / "checker.png", d.path() / "checker.png");
             return d.write("textured.iv", inventorFile(std::string("Separator { Texture2 { filename "
                                                                    "\"checker.png\" } ") +
                                                        kTriangle + " }"));
         },
         nullptr},
    };
    return table;
}

TEST(SceneLoadScreen, RefusesFilesThatWouldCrashOrHangTheReader)
{
    initInventorLibrary();
    // Each row gets its own TempDir, so rows that reuse names such as deep.iv, string.iv or top.iv
    // do not collide.
    for (const Case& row : cases()) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string file = row.write(dir);
        ASSERT_FALSE(file.empty());
        ChildResult result;
        const std::string errors = loadInChild(file, (dir.path() / "stderr.txt").string(), result);
        // NotStarted means the child never ran, which is a failure of the harness and not a loader
        // outcome, so the row stops here.
        ASSERT_NE(result.kind, ChildResult::Kind::NotStarted) << result.how;
        if (!row.refusal) {
            EXPECT_TRUE(result.exitedWith(0)) << result.how << "\n" << errors;
            continue;
        }
        EXPECT_TRUE(result.exitedWith(1)) << result.how << "\n" << errors.substr(0, 2000);
        EXPECT_TRUE(errors.find(row.refusal) != std::string::npos ||
                    (row.otherRefusal && errors.find(row.otherRefusal) != std::string::npos))
            << errors.substr(0, 2000);
        // The message names the file at fault.
        EXPECT_NE(errors.find(dir.path().string()), std::string::npos) << errors.substr(0, 2000);
    }
}

}  // namespace
