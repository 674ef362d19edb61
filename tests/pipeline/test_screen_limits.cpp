// The file screen's limits at their edges: a file exactly at a limit goes to
// the reader, one step past it is refused with a message naming the limit;
// and a face list that does not end in -1 still counts its last face when
// the faces' normals are checked.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pipeline/MorvendixScene.h"
#include "intake/InventorLibrary.h"
#include "intake/SceneFileScreen.h"
#include "tests/TestCompression.h"
#include "tests/TestOutputCapture.h"
#include "tests/TestTraceCapture.h"
#include "tests/pipeline/test_scene_load_support.h"

using scene_load_test::inventorFile;

namespace {

const char kTriangle[] =
    "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] } IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }";

std::string repeat(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// `levels` braces and brackets deep at the most: separators around the
// triangle, whose own nodes and lists open two more.
std::string nestedTriangle(int levels)
{
    return inventorFile(repeat("Separator { ", levels - 2) + kTriangle + repeat(" }", levels - 2));
}

// The triangle with a coordinate written in `characters` number characters.
std::string triangleWithLongNumber(size_t characters)
{
    const std::string number = "0." + std::string(characters - 3, '0') + "1";
    return inventorFile("Separator { Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 " + number +
                        " ] } IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] } }");
}

std::string bigEndian32(uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// A PNG signature, a header chunk claiming the size, an empty image data chunk and the end.
std::string pngHeader(uint32_t width, uint32_t height)
{
    // A file cut short before its image data is refused for that alone.
    return std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian32(13) + "IHDR" + bigEndian32(width) +
           bigEndian32(height) + std::string("\x08\x02\0\0\0", 5) + bigEndian32(0) + bigEndian32(0) + "IDAT" +
           bigEndian32(0) + bigEndian32(0) + "IEND" + bigEndian32(0);
}

}  // namespace

TEST(SceneScreenLimits, AFileAtEachLimitPassesAndOneStepPastIsRefused)
{
    struct Case {
        const char* name;
        std::string scene;
        std::string image;     // written as image.png beside the scene, which names it
        const char* refusal;   // nullptr: the screen lets the file through
        bool loads = false;    // the file at the limit is also read whole
    };
    const std::string textured = "Separator { Texture2 { filename \"image.png\" } " + std::string(kTriangle) + " }";
    const Case cases[] = {
        {"1000 levels", nestedTriangle(1000), "", nullptr, true},
        {"1001 levels", nestedTriangle(1001), "", "nested more than 1000 levels deep"},
        {"number of 256 characters", triangleWithLongNumber(256), "", nullptr, true},
        {"number of 257 characters", triangleWithLongNumber(257), "", "a number of more than 256 characters"},
        {"image of 16384 x 8192", inventorFile(textured), pngHeader(16384, 8192), nullptr},
        {"image of 16384 x 8193", inventorFile(textured), pngHeader(16384, 8193), "claims 16384 x 8193 pixels"},
        {"image of 16385 x 1", inventorFile(textured), pngHeader(16385, 1), "claims 16385 x 1 pixels"},
    };
    initInventorLibrary();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene_load_test::TempDir dir;
        if (!c.image.empty()) dir.write("image.png", c.image);
        const std::string file = dir.write("scene.iv", c.scene);
        const std::string refusal = screenSceneFile(file);
        if (!c.refusal) {
            EXPECT_EQ(refusal, "");
        } else {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
            EXPECT_EQ(refusal.rfind(file, 0), 0u) << refusal;  // it names the file
        }
        if (!c.loads) continue;
        RefPointer<MorvendixScene> scene = new MorvendixScene;
        StdoutCapture capturedStdout;
        EXPECT_TRUE(scene->readInventorScene(file));
        EXPECT_EQ(scene->myNumTriangles, 1);
    }
}

TEST(SceneScreenLimits, LastFaceWithoutItsEndMarkerCountsForItsNormal)
{
    // Two faces bound a normal each, the second not closed by -1; one normal.
    const std::string body =
        "Separator { Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, 1 1 0 ] } Normal { vector [ 0 0 1 ] }"
        " NormalBinding { value PER_FACE } IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 1, 3, 2 ] } }";
    initInventorLibrary();
    scene_load_test::TempDir dir;
    const std::string file = dir.write("open.iv", inventorFile(body));
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    TestTraceCapture trace;
    StdoutCapture capturedStdout;
    StderrCapture capturedStderr;
    EXPECT_FALSE(scene->readInventorScene(file));
    capturedStderr.take();
    EXPECT_TRUE(trace.contains(
        "MorvendixScene::readInventorScene: IndexedFaceSet binds a normal to each of its 2 faces, 1 normal present\n"))
        << trace.text();
    EXPECT_EQ(scene->myNumTriangles, 0);
}

TEST(SceneScreenLimits, AFileIncludedAgainDeeperIsNestedAsDeepAsItIsIncludedThere)
{
    // The part is 600 levels deep; included at depth 1 it fits, and the
    // second include of it is read at the depth it stands at, not taken
    // from the first.
    struct Case {
        const char* name;
        int secondDepth;     // separators around the second include
        bool refused;
    };
    const Case cases[] = {
        {"again at depth 300", 300, false},
        {"again at depth 500", 500, true},
    };
    initInventorLibrary();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene_load_test::TempDir dir;
        const std::string part = dir.write("part.iv", nestedTriangle(600));
        const std::string file = dir.write(
            "scene.iv", inventorFile("Separator { File { name \"part.iv\" } }\n" + repeat("Separator { ", c.secondDepth) +
                                     "File { name \"part.iv\" }" + repeat(" }", c.secondDepth)));
        const std::string refusal = screenSceneFile(file);
        if (!c.refused)
            EXPECT_EQ(refusal, "");
        else
            EXPECT_EQ(refusal, part + ": nested more than 1000 levels deep");
    }
}

TEST(SceneScreenLimits, CompressedContentsOfAtMost64MBPass)
{
    // The library reads a compressed file twice (in a child first): the bound
    // holds the slowest admitted one to seconds.
    using test_compression::gzipped;
    initInventorLibrary();
    scene_load_test::TempDir dir;
    const std::string head = "#Inventor V2.1 ascii\n\nSeparator { Cube { } }\n";
    const size_t bound = size_t(64) << 20;
    const std::string at = dir.write("at.iv.gz", gzipped(head + std::string(bound - head.size(), ' ')));
    const std::string past = dir.write("past.iv.gz", gzipped(head + std::string(bound + 1 - head.size(), ' ')));
    EXPECT_EQ(screenSceneFile(at), "");
    EXPECT_EQ(screenSceneFile(past), past + ": compressed files that expand to more than 64 MB in all");
}

TEST(SceneScreenLimits, CompressedContentsAtTheirLimitsPassAndOneStepPastAreRefused)
{
    using test_compression::bzipped;
    using test_compression::gzipped;
    initInventorLibrary();
    const std::string scene = nestedTriangle(20);
    const long long size = (long long)scene.size();
    scene_load_test::TempDir dir;
    // Each file includes the next: three gzip files inside each other, the innermost a bzip2 file.
    const std::string middle = inventorFile("Separator { File { name \"c.iv.bz2\" } }");
    const std::string top = inventorFile("Separator { File { name \"b.iv.gz\" } }");
    const std::string inner = dir.write("c.iv.bz2", bzipped(scene));
    dir.write("b.iv.gz", gzipped(middle));
    const std::string outer = dir.write("a.iv.gz", gzipped(top));
    const long long chain = size + (long long)middle.size() + (long long)top.size();
    // The reader expands a file again each time it is included, screened once or not.
    const std::string thrice = dir.write(
        "thrice.iv", inventorFile("Separator { File { name \"c.iv.bz2\" } File { name \"c.iv.bz2\" } "
                                  "File { name \"c.iv.bz2\" } }"));
    const std::string twiceNested =
        dir.write("twice.iv", inventorFile("Separator { File { name \"b.iv.gz\" } File { name \"b.iv.gz\" } }"));
    const long long nested = 2 * (size + (long long)middle.size());
    struct Case {
        const char* name;
        std::string file;
        SceneFileLimits limits;
        std::string refusal;  // empty: passes
    };
    SceneFileLimits one;
    one.maxExpandedBytes = size;
    SceneFileLimits under = one;
    under.maxExpandedBytes = size - 1;
    SceneFileLimits chainLimit;
    chainLimit.maxExpandedBytes = chain;
    SceneFileLimits chainUnder = chainLimit;
    chainUnder.maxExpandedBytes = chain - 1;
    SceneFileLimits thriceLimit;
    thriceLimit.maxExpandedBytes = 3 * size;
    SceneFileLimits thriceUnder = thriceLimit;
    thriceUnder.maxExpandedBytes = 3 * size - 1;
    SceneFileLimits nestedLimit;
    nestedLimit.maxExpandedBytes = nested;
    SceneFileLimits nestedUnder = nestedLimit;
    nestedUnder.maxExpandedBytes = nested - 1;
    SceneFileLimits threeOpen;
    threeOpen.maxOpenCompressedFiles = 3;
    SceneFileLimits twoOpen;
    twoOpen.maxOpenCompressedFiles = 2;
    const Case cases[] = {
        {"contents of exactly the limit", inner, one, ""},
        {"contents one byte past the limit", inner, under,
         inner + ": compressed files that expand to more than 0 MB in all"},
        {"three files of exactly the limit in all", outer, chainLimit, ""},
        {"three files one byte past the limit in all", outer, chainUnder,
         inner + ": compressed files that expand to more than 0 MB in all"},
        {"a file included three times, exactly the limit in all", thrice, thriceLimit, ""},
        {"a file included three times, one byte past the limit in all", thrice, thriceUnder,
         inner + ": compressed files that expand to more than 0 MB in all"},
        {"a file including another included twice, exactly the limit in all", twiceNested, nestedLimit, ""},
        {"a file including another included twice, one byte past the limit in all", twiceNested, nestedUnder,
         dir.path().string() + "/b.iv.gz: compressed files that expand to more than 0 MB in all"},
        {"three compressed files inside each other, three allowed", outer, threeOpen, ""},
        {"three compressed files inside each other, two allowed", outer, twoOpen,
         inner + ": more than 2 compressed files included inside each other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screenSceneFile(c.file, c.limits), c.refusal);
    }
}
