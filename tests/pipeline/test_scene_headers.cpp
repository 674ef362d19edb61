// A file that is no Open Inventor or VRML file is refused as such, judged by
// its first line as the library's reader judges it, before any rule about
// the words of a scene applies; every file the reader accepts is let
// through as before.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/annex/ForeignFiles/SoForeignFileKit.h>
#include <Inventor/errors/SoReadError.h>
#include <Inventor/nodes/SoSeparator.h>

#include "pipeline/MorvendixScene.h"
#include "intake/SceneFileScreen.h"
#include "tests/TestCompression.h"
#include "tests/pipeline/test_child_process.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace child_process_test;
using namespace scene_load_test;
using namespace test_compression;

namespace {

// One triangle, wrapped in a Separator to form the body of each accepted scene.
const char* const kTriangle =
    "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] } IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }";
// Fixed middle of the refusal text; both tests expect it right after the file name and ": ".
const char* const kNotAScene = "Not a valid Inventor file";

std::string fileBytes(const std::filesystem::path& path)
{
    // Binary mode, so CR, CR LF and NUL bytes come back exactly as stored.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Bytes that are no scene; a quote inside a word early on, which the word
// rules would refuse for that.
std::string randomBytes()
{
    // Fixed seed, so every run makes the same 2000 bytes and each row's outcome repeats.
    std::mt19937 random(20261217);
    std::string bytes = "ab\"cd";
    for (int i = 0; i < 2000; ++i) bytes += char(random() % 256);
    return bytes;
}

const char* const kStl = "solid one\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                         "endloop\nendfacet\nendsolid one\n";

// Whether the library's own reader reads the file (its messages silenced).
bool libraryReads(const std::string& file)
{
    // A no-op handler keeps the probe's read errors off the test output; it is cleared again once
    // the read is done.
    SoReadError::setHandlerCallback([](const SoError*, void*) {}, nullptr);
    SoInput input;
    bool read = false;
    // The second argument tells the library not to report a missing file as an error of its own.
    if (input.openFile(file.c_str(), TRUE)) {
        // readAll hands back a root with no references; the ref and unref pair is what frees it.
        SoSeparator* root = SoDB::readAll(&input);
        read = root != nullptr;
        if (root) {
            root->ref();
            root->unref();
        }
    }
    SoReadError::setHandlerCallback(nullptr, nullptr);
    // The library's STL reader, once it has read a file, takes none the next
    // time it is asked; asking it once puts it right for what follows.
    SoForeignFileKit::isFileSupported(file.c_str());
    return read;
}

// One file to judge: its name on disk, a maker for its bytes, whether the header test must refuse
// it, and for accepted files the words expected in the reason for loading it in a child.
struct Row {
    const char* name;
    const char* fileName;
    std::function<std::string()> bytes;
    // True also means the library's own reader must fail on the file, checked for every row.
    bool refused;
    const char* childReason = "";  // a part of it, when the file is to be loaded in a child
};

}  // namespace

TEST(SceneHeaders, TheFirstLineTellsAScenesFileFromAnyOtherAsTheReaderTellsThem)
{
    initInventorLibrary();
    // Scene text with no header line; each row puts its own first line in front of it.
    const std::string scene = std::string("Separator { ") + kTriangle + " }\n";
    // Accepted rows include headers with trailing text, whitespace, a lone CR or a NUL inside;
    // refused rows include near misses such as a header without a line end, a leading space, a
    // misspelt VRML header, Inventor 2.0 without ascii and STL bytes renamed to .iv.
    const std::vector<Row> rows = {
        {"random bytes", "random.iv", randomBytes, true},
        {"a PNG image", "image.iv", [] { return fileBytes(dataDir() / "textures" / "checker.png"); }, true},
        {"an empty file", "empty.iv", [] { return std::string(); }, true},
        {"a header without a line end", "open.iv", [] { return std::string("#Inventor V2.1 ascii"); }, true},
        {"a header alone", "header.iv", [] { return std::string("#Inventor V2.1 ascii\n"); }, false},
        {"a header with text after it", "trailing.iv",
         [&] { return "#Inventor V2.1 ascii  written by hand\n" + scene; }, false},
        {"a header with spaces, a tab and CR LF after it", "crlf.iv",
         [&] { return "#Inventor V2.1 ascii \t \r\n" + scene; }, false},
        {"a header ended by a CR alone", "cr.wrl", [&] { return "#VRML V1.0 ascii\r" + scene; }, false},
        {"a header with a NUL byte in it", "nul.iv",
         [&] { return std::string("#Inv\0entor V2.1 ascii\n", 22) + scene; }, false},
        {"Inventor 2.0", "v20.iv", [&] { return "#Inventor V2.0 ascii\n" + scene; }, false},
        {"Inventor 1.0", "v10.iv", [&] { return "#Inventor V1.0 ascii\n" + scene; }, false, "has a header other"},
        {"binary Inventor", "binary.iv", [&] { return binaryScene(inventorFile(scene)); }, false, "is a binary file"},
        {"VRML 2.0", "v2.wrl", [] { return std::string("#VRML V2.0 utf8\nTransform { }\n"); }, false,
         "has a header other"},
        {"VRML 2.0 misspelt", "v2.wrl", [] { return std::string("#VRML 2.0 utf8\nTransform { }\n"); }, true},
        {"Inventor 2.0 without ascii", "v20.iv", [&] { return "#Inventor V2.0\n" + scene; }, true},
        {"a space before the header", "space.iv", [&] { return " #Inventor V2.1 ascii\n" + scene; }, true},
        {"a first line of 40000 bytes", "long.iv", [] { return "#" + std::string(40000, 'x') + "\nCube { }\n"; },
         true},
        {"a header-less scene", "bare.iv", [&] { return scene; }, true},
        {"an included file without a header", "top.iv",
         [&] { return inventorFile("Separator { File { name \"bare-part.iv\" } }"); }, false, "has a header other"},
        {"STL", "one.stl", [] { return std::string(kStl); }, false, "another format"},
        {"STL under another name", "one.iv", [] { return std::string(kStl); }, true},
        {"a 3D Studio chunk", "box.iv", [] { return std::string("MM\x10\0\0\0\x02\0\x0a\0\0\0\x03\0\0\0", 16); },
         false, "another format"},
        {"gzip of random bytes", "random.iv.gz", [] { return gzipped(randomBytes()); }, true},
        {"gzip of a scene", "scene.iv.gz", [&] { return gzipped(inventorFile(scene)); }, false, "is compressed"},
        {"bzip2 of a PNG image", "image.iv.bz2",
         [] { return bzipped(fileBytes(dataDir() / "textures" / "checker.png")); }, true},
        {"bzip2 of a scene", "scene.iv.bz2", [&] { return bzipped(inventorFile(scene)); }, false, "is compressed"},
        {"BZ and no bzip2 stream", "bz.iv", [] { return std::string("BZ is not a bzip2 stream\n"); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh directory per row; bare-part.iv is written each time because the included-file
        // row names it from its File node.
        TempDir dir;
        dir.write("bare-part.iv", scene);
        // The bytes are made only here, while scene, which several makers capture by reference, is
        // still alive.
        const std::string file = dir.write(row.fileName, row.bytes());
        const SceneFileVerdict verdict = judgeSceneFile(file);
        // Ties the table to the library: a row is refused exactly when the library's reader cannot
        // read the file.
        EXPECT_EQ(libraryReads(file), !row.refused) << "the fixture is not what the library makes of it";
        if (row.refused) {
            // Refused files get the full text: path, colon, the fixed phrase, and the reason in
            // parentheses.
            EXPECT_EQ(verdict.refusal, file + ": " + kNotAScene +
                                           " (it does not begin with an Open Inventor or VRML header)");
            continue;
        }
        EXPECT_EQ(verdict.refusal, "");
        // An empty childReason expects no child reason at all; otherwise only a part of the text
        // is matched, so the wording around it may change.
        if (!*row.childReason)
            EXPECT_EQ(verdict.childReason, "");
        else
            EXPECT_NE(verdict.childReason.find(row.childReason), std::string::npos) << verdict.childReason;
    }
}

TEST(SceneHeaders, LoadingAFileThatIsNoSceneSaysSo)
{
    initInventorLibrary();
    struct Case {
        const char* name;
        const char* fileName;
        std::string bytes;
        long triangles;  // -1: refused as no scene
    };
    const std::vector<Case> cases = {
        {"random bytes", "random.iv", randomBytes(), -1},
        {"a PNG image", "image.iv", fileBytes(dataDir() / "textures" / "checker.png"), -1},
        {"a scene whose header has text after it", "trailing.iv",
         "#Inventor V2.1 ascii written by hand\nSeparator { " + std::string(kTriangle) + " }\n", 1},
        {"STL", "one.stl", kStl, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.write(c.fileName, c.bytes);
        ChildLimits limits;
        // Three gibibytes and a minute bound the child, so a read that runs away on junk bytes
        // ends the child and not the test run.
        limits.memoryKb = 3L * 1024 * 1024;
        limits.seconds = 60;
        // The child's standard error goes to this file, read back below for the messages.
        limits.stderrPath = (dir.path() / "stderr.txt").string();
        // Exit 0 when the triangle count matches, 1 when the read is refused, 2 when the scene
        // loads with another count.
        const ChildResult result = runInChild(
            [&] {
                RefPointer<MorvendixScene> scene = new MorvendixScene;
                if (!scene->readInventorScene(file)) return 1;
                return scene->myNumTriangles == c.triangles ? 0 : 2;
            },
            limits);
        // Only the first 2000 bytes are kept, enough for the messages while keeping a failure
        // report short.
        const std::string errors = fileBytes(limits.stderrPath).substr(0, 2000);
        if (c.triangles >= 0) {
            // Accepted files must load with their one triangle, the STL file included.
            EXPECT_TRUE(result.exitedWith(0)) << result.how << "\n" << errors;
            continue;
        }
        EXPECT_TRUE(result.exitedWith(1)) << result.how << "\n" << errors;
        // The header refusal names the file, and the word rule's quote complaint never shows even
        // though the random bytes begin with a quote inside a word: the header check runs first.
        EXPECT_NE(errors.find(file + ": " + kNotAScene), std::string::npos) << errors;
        EXPECT_EQ(errors.find("quote mark"), std::string::npos) << errors;
    }
}
