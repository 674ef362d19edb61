// Include loops and nesting in compressed and binary scenes: the screen
// reads the contents of gzip and bzip2 files as the library's reader does,
// and the reader's own includes are counted as it reads, so that such files
// are refused quickly, naming the file, instead of after the reader has
// recursed for many seconds or run out of stack. Every load runs in a child
// process of its own with a time limit.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/MorvendixScene.h"
#include "tests/TestCompression.h"
#include "tests/pipeline/test_child_process.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace child_process_test;
using namespace scene_load_test;
using namespace test_compression;

namespace {

const char* const kTriangle =
    "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] } IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }";

// A refusal that took more processor time than this took the old, slow path
// (a hang ends at the child's time limit).
constexpr double kRefusedWithinSeconds = 10;

std::string repeat(const std::string& piece, int count)
{
    std::string text;
    text.reserve(piece.size() * size_t(count));
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

std::string triangleIncluding(const std::string& name)
{
    return inventorFile(std::string("Separator { ") + kTriangle + " File { name \"" + name + "\" } }");
}

struct Load {
    ChildResult result;
    std::string errors;
};

// Exit 0: loaded with the triangles expected; 1: refused; 2: another count.
Load loadInChild(const std::string& file, const TempDir& dir, long triangles)
{
    Load load;
    ChildLimits limits;
    limits.memoryKb = 3L * 1024 * 1024;
    limits.seconds = 90;
    limits.stderrPath = (dir.path() / "stderr.txt").string();
    load.result = runInChild(
        [&] {
            RefPointer<MorvendixScene> scene = new MorvendixScene;
            if (!scene->readInventorScene(file)) return 1;
            const long loaded = scene->myNumTriangles;
            scene->releaseData();
            return loaded == triangles ? 0 : 2;
        },
        limits);
    std::ifstream in(limits.stderrPath);
    std::stringstream text;
    text << in.rdbuf();
    load.errors = text.str().substr(0, 3000);
    return load;
}

struct Row {
    const char* name;
    // Writes the scene (and what it includes) into the folder; returns the file to load.
    std::function<std::string(const TempDir&)> write;
    const char* refusal;  // nullptr: loads
    long triangles = 1;   // when it loads
    bool quick = true;    // refused within kRefusedWithinSeconds (not so a read of 10000 files)
};

TEST(CompressedScenes, IncludeLoopsAndDeepNestingAreRefusedQuicklyInCompressedAndBinaryFiles)
{
    initInventorLibrary();
    const std::vector<Row> rows = {
        {"gzip file that includes itself",
         [](const TempDir& d) { return d.write("self.iv.gz", gzipped(triangleIncluding("self.iv.gz"))); },
         "self.iv.gz: the file includes itself"},
        {"bzip2 file that includes itself",
         [](const TempDir& d) { return d.write("self.iv.bz2", bzipped(triangleIncluding("self.iv.bz2"))); },
         "self.iv.bz2: the file includes itself"},
        {"gzip and bzip2 files that include each other",
         [](const TempDir& d) {
             d.write("b.iv.bz2", bzipped(inventorFile("Separator { File { name \"a.iv.gz\" } }")));
             return d.write("a.iv.gz", gzipped(triangleIncluding("b.iv.bz2")));
         },
         "a.iv.gz: the file includes itself"},
        {"gzip VRML97 file that inlines itself inside a Switch",
         [](const TempDir& d) {
             return d.write("self.wrl.gz",
                            gzipped("#VRML V2.0 utf8\n\nTransform { children [ Shape { geometry Box { } }\n"
                                    "  Switch { choice [ Inline { url \"self.wrl.gz\" } ] } ] }\n"));
         },
         "self.wrl.gz: the file includes itself"},
        {"gzip file of 100000 nested Separators",
         [](const TempDir& d) {
             return d.write("deep.iv.gz",
                            gzipped(inventorFile(repeat("Separator { ", 100000) + kTriangle + repeat(" }", 100000))));
         },
         "deep.iv.gz: nested more than 1000 levels deep"},
        {"bzip2 file nested deep across an include of a gzip file",
         [](const TempDir& d) {
             d.write("inner.iv.gz", gzipped(inventorFile(repeat("Separator { ", 600) + kTriangle + repeat(" }", 600))));
             return d.write("outer.iv.bz2", bzipped(inventorFile(repeat("Separator { ", 600) +
                                                                 "File { name \"inner.iv.gz\" }" + repeat(" }", 600))));
         },
         "inner.iv.gz: nested more than 1000 levels deep"},
        {"binary file that includes itself",
         [](const TempDir& d) { return d.write("self.iv", binaryScene(triangleIncluding("self.iv"))); },
         "self.iv: the file includes itself"},
        {"binary file that includes more than 10000 files",
         [](const TempDir& d) {
             // 101 includes of a file that includes 100: 10201 included files.
             d.write("leaf.iv", inventorFile(kTriangle));
             d.write("hundred.iv", inventorFile("Group { " + repeat("File { name \"leaf.iv\" } ", 100) + "}"));
             return d.write("top.iv", binaryScene(inventorFile("Separator { " +
                                                               repeat("File { name \"hundred.iv\" } ", 101) + "}")));
         },
         "top.iv: includes more than 10000 files", 0, false},
        {"binary file that includes one file twice, one include after the other",
         [](const TempDir& d) {
             d.write("leaf.iv", inventorFile(kTriangle));
             return d.write("twice.iv", binaryScene(inventorFile(
                                            "Separator { File { name \"leaf.iv\" } File { name \"leaf.iv\" } }")));
         },
         nullptr, 2},
        {"binary file that includes 2000 files", [](const TempDir& d) {
             d.write("leaf.iv", inventorFile(kTriangle));
             d.write("hundred.iv", inventorFile("Group { " + repeat("File { name \"leaf.iv\" } ", 100) + "}"));
             return d.write("top.iv", binaryScene(inventorFile("Separator { " +
                                                               repeat("File { name \"hundred.iv\" } ", 20) + "}")));
         },
         nullptr, 2000},
        // The screen cannot read a binary file's includes: what the library
        // expands through them is counted as it reads them, at every include.
        {"binary file that includes a gzip file of 40 MB twice",
         [](const TempDir& d) {
             d.write("spaces.iv.gz", gzipped(inventorFile(std::string(40 << 20, ' ') + kTriangle)));
             return d.write("twice.iv", binaryScene(inventorFile(
                                            "Separator { File { name \"spaces.iv.gz\" } File { name \"spaces.iv.gz\" } }")));
         },
         "spaces.iv.gz: compressed files that expand to more than 64 MB in all"},
        {"binary file that includes a gzip file of 40 MB once",
         [](const TempDir& d) {
             d.write("spaces.iv.gz", gzipped(inventorFile(std::string(40 << 20, ' ') + kTriangle)));
             return d.write("once.iv", binaryScene(inventorFile("Separator { File { name \"spaces.iv.gz\" } }")));
         },
         nullptr},
        {"gzip file", [](const TempDir& d) { return d.write("small.iv.gz", gzipped(triangleIncluding("none.iv"))); },
         nullptr},
        {"bzip2 file including a gzip file twice",
         [](const TempDir& d) {
             d.write("part.iv.gz", gzipped(inventorFile(kTriangle)));
             return d.write("top.iv.bz2", bzipped(inventorFile(
                                              "Separator { File { name \"part.iv.gz\" } File { name \"part.iv.gz\" } }")));
         },
         nullptr, 2},
        {"plain file including 65 gzip files side by side",
         [](const TempDir& d) {
             // One more than may be open inside each other, each closed before the next opens.
             std::string files;
             for (int i = 0; i < 65; ++i) {
                 const std::string name = "part" + std::to_string(i) + ".iv.gz";
                 d.write(name, gzipped(inventorFile("Separator { Translation { translation 0 0 " + std::to_string(i) +
                                                    " } " + kTriangle + " }")));
                 files += "File { name \"" + name + "\" } ";
             }
             return d.write("parts.iv", inventorFile("Group { " + files + "}"));
         },
         nullptr, 65},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string file = row.write(dir);
        ASSERT_FALSE(file.empty());
        const Load load = loadInChild(file, dir, row.triangles);
        ASSERT_NE(load.result.kind, ChildResult::Kind::NotStarted) << load.result.how;
        if (!row.refusal) {
            EXPECT_TRUE(load.result.exitedWith(0)) << load.result.how << "\n" << load.errors;
            continue;
        }
        EXPECT_TRUE(load.result.exitedWith(1)) << load.result.how << "\n" << load.errors;
        EXPECT_NE(load.errors.find(dir.path().string() + "/" + row.refusal), std::string::npos) << load.errors;
        if (row.quick) {
            EXPECT_LT(load.result.processorSeconds, kRefusedWithinSeconds) << load.errors;
        }
    }
}

}  // namespace
