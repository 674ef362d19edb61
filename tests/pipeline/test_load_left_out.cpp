// A scene whose included file or texture image cannot be found loads the
// rest, and the scene keeps what was left out with the library's reasons:
// one line per fault, listed once, and nothing for a clean scene.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <Inventor/SoInput.h>
#include <Inventor/errors/SoDebugError.h>
#include <Inventor/errors/SoReadError.h>

#include "pipeline/LibraryReadErrors.h"
#include "pipeline/MorvendixScene.h"
#include "tests/TestOutputCapture.h"
#include "tests/pipeline/PipelineTestSupport.h"

using namespace pipeline_test;

namespace {

std::string inventorFile(const std::string& body)
{
    return "#Inventor V2.1 ascii\n\nSeparator {\n" + body + "\n}\n";
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

size_t linesContaining(const std::vector<std::string>& lines, const std::string& part)
{
    size_t count = 0;
    for (const std::string& line : lines) count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

}  // namespace

TEST(LoadLeftOut, AMissingIncludedFileAndImageAreListedWithTheirReasonsAndTheRestLoads)
{
    initInventorLibrary();
    const std::string path = (dataDir() / "missing_parts.iv").string();
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    StderrCapture terminal;
    ASSERT_TRUE(scene->readInventorScene(path));
    const std::string printed = terminal.take();
    EXPECT_TRUE(scene->loadFailure().empty());
    EXPECT_EQ(scene->myNumTriangles, 12) << "the cube is loaded";

    const std::vector<std::string> lines = linesOf(scene->loadWarnings());
    ASSERT_EQ(lines.size(), 2u) << scene->loadWarnings();
    // The included file: not found, where it was looked for, and the line
    // of the scene that names it.
    EXPECT_EQ(lines[0].find("Could not find 'pieces-not-there.iv' in any of the following directories"), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find("(line 6 in " + path + ")"), std::string::npos) << lines[0];
    // The image, once: not found, and the line of the scene that names it.
    EXPECT_EQ(lines[1], "couldn't find 'wood-not-there.png' (line 7 in " + path + ")");
    // The terminal still gets the library's own words.
    EXPECT_NE(printed.find("Coin read error: Could not find 'pieces-not-there.iv'"), std::string::npos) << printed;
    EXPECT_NE(printed.find("couldn't find 'wood-not-there.png'"), std::string::npos) << printed;

    // Reading the same file again into the scene is skipped and keeps the list.
    ASSERT_TRUE(scene->readInventorScene(path));
    EXPECT_EQ(linesOf(scene->loadWarnings()), lines);
}

TEST(LoadLeftOut, ACleanSceneAndAFailedOneListNothing)
{
    initInventorLibrary();
    TempDir dir;
    const std::string inner = dir.write("inner.iv", inventorFile("Cube { }"));
    const std::string image = std::string(MORVENDIL_TEST_DATA) + "/scene/textures/checker.png";
    const std::vector<std::string> clean = {
        (dataDir() / "box.iv").string(),
        (dataDir() / "textured_box.iv").string(),
        dir.write("whole.iv", inventorFile("File { name \"" + inner + "\" }\nTexture2 { filename \"" + image +
                                           "\" }\nSphere { }")),
    };
    for (const std::string& path : clean) {
        SCOPED_TRACE(path);
        RefPointer<MorvendixScene> scene = new MorvendixScene;
        ASSERT_TRUE(scene->readInventorScene(path));
        EXPECT_EQ(scene->loadWarnings(), "");
    }
    // A scene the library refuses has its refusal, not a list of what is missing.
    RefPointer<MorvendixScene> failed = new MorvendixScene;
    const std::string broken =
        dir.write("broken.iv", "#Inventor V2.1 ascii\n\nSeparator {\nFile { name \"not-there.iv\" }\nCube {\n");
    EXPECT_FALSE(failed->readInventorScene(broken));
    EXPECT_FALSE(failed->loadFailure().empty());
    EXPECT_EQ(failed->loadWarnings(), "");
}

TEST(LoadLeftOut, TheReadErrorThatRefusedTheFileComesFirstAndTheWarningsAfterIt)
{
    // Numbers the reader replaced by 0 are warnings it recovered from; the
    // unknown node after them is what failed the read, however many came first.
    initInventorLibrary();
    TempDir dir;
    for (int warnings : {0, 1, 3, 40}) {
        SCOPED_TRACE(warnings);
        std::string points;
        for (int i = 0; i < std::max(warnings, 3); ++i) points += i < warnings ? "1e99999 0 0, " : "0 0 0, ";
        const std::string path = dir.write("bad" + std::to_string(warnings) + ".iv",
                                           inventorFile("Coordinate3 { point [ " + points + "] }\nFaceSet { }\nBogus { }"));
        RefPointer<MorvendixScene> scene = new MorvendixScene;
        StderrCapture terminal;
        EXPECT_FALSE(scene->readInventorScene(path));
        const std::vector<std::string> lines = linesOf(scene->loadFailure());
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.front().find("``Bogus'' not recognized"), std::string::npos) << scene->loadFailure();
        const size_t shown = std::min<size_t>(warnings, LibraryReadErrors::kMaxKept - 1);
        EXPECT_EQ(linesContaining(lines, "non-valid floating point"), shown) << scene->loadFailure();
        if (size_t(warnings) > shown)
            EXPECT_EQ(lines.back(), "(and " + std::to_string(warnings - shown) + " more)");
        else
            EXPECT_EQ(lines.size(), 1 + shown);
    }
}

TEST(LoadLeftOut, ManyMissingImagesAreListedUpToALimitThenCounted)
{
    initInventorLibrary();
    TempDir dir;
    std::string body;
    const int images = 30;
    for (int i = 0; i < images; ++i)
        body += "Texture2 { filename \"gone-" + std::to_string(i) + ".png\" }\nCube { }\n";
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    ASSERT_TRUE(scene->readInventorScene(dir.write("many.iv", inventorFile(body))));
    const std::vector<std::string> lines = linesOf(scene->loadWarnings());
    ASSERT_EQ(lines.size(), LibraryReadErrors::kMaxListed + 1);
    // Each image once, the first ones listed in order, the rest counted.
    EXPECT_EQ(linesContaining(lines, "gone-0.png"), 1u);
    for (size_t i = 0; i < LibraryReadErrors::kMaxListed; ++i)
        EXPECT_EQ(lines[i].find("couldn't find 'gone-" + std::to_string(i) + ".png' (line "), 0u) << lines[i];
    EXPECT_EQ(lines.back(), "(and " + std::to_string(images - LibraryReadErrors::kMaxListed) + " more)");
    EXPECT_EQ(scene->myNumTriangles, 12 * images);
}

// A file comes as its reason (a debug error) and right after it as a read
// error that names it and the line of the scene: one line with both. Errors
// that do not name the reason's file, or do not follow it, stay their own.
TEST(LoadLeftOut, AFileIsListedOnceWithItsReasonAndItsLine)
{
    initInventorLibrary();
    TempDir dir;
    const std::string scene = dir.write("s.iv", inventorFile("Cube { }"));
    const std::string at = " (line 2 in " + scene + ")";  // the input stands after the header
    struct Post {
        bool read;
        const char* text;
    };
    struct Case {
        std::vector<Post> posts;
        std::vector<std::string> lines;
    };
    const std::string found = "couldn't find 'a.png'.", textureA = "Could not read texture file 'a.png'";
    const Case cases[] = {
        {{{false, found.c_str()}, {true, textureA.c_str()}}, {"couldn't find 'a.png'" + at}},
        {{{false, found.c_str()}, {true, "Could not read texture file: a.png"}}, {"couldn't find 'a.png'" + at}},
        {{{false, "couldn't find 'b.png'."}, {false, found.c_str()}, {true, textureA.c_str()}},
         {"couldn't find 'b.png'.", "couldn't find 'a.png'" + at}},
        {{{false, found.c_str()}, {true, "Could not read texture file 'b.png'"}},
         {found, "Could not read texture file 'b.png'" + at}},
        {{{false, found.c_str()}, {true, "Premature end of file"}}, {found, "Premature end of file" + at}},
        {{{false, found.c_str()}, {true, "Bad value"}, {true, textureA.c_str()}},
         {found, "Bad value" + at, textureA + at}},
        {{{true, textureA.c_str()}}, {textureA + at}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.back());
        SoInput input;
        ASSERT_TRUE(input.openFile(scene.c_str()));
        std::string leftOut;
        {
            const LibraryReadErrors errors;
            for (const Post& p : c.posts) {
                if (p.read)
                    SoReadError::post(&input, "%s", p.text);
                else
                    SoDebugError::post("LoadLeftOutTest", "%s", p.text);
            }
            leftOut = errors.leftOut();
        }
        EXPECT_EQ(linesOf(leftOut), c.lines);
    }
}

TEST(LoadLeftOut, ALibraryErrorTextBecomesOneLine)
{
    struct Case {
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {"Coin read error: Premature end of file\n\tOccurred at line  12 in /models/a.iv", "Premature end of file (line 12 in /models/a.iv)"},
        {"Coin read error: Could not find 'b.iv' in any of the following directories (from cwd '/w'):\n\t''\n\t'/m'\n"
         "\tOccurred at line   3 in /m/a.iv",
         "Could not find 'b.iv' in any of the following directories (from cwd '/w'): '', '/m' (line 3 in /m/a.iv)"},
        {"Coin error in SbImage::readFile(): couldn't find 'c.png'.", "couldn't find 'c.png'."},
        {"Coin read error: Bad\n\tOccurred at line 1 in /a.iv\nThis operation might have failed due to limited support",
         "Bad (line 1 in /a.iv)"},
        {"", "read error"},
    };
    for (const Case& c : cases) EXPECT_EQ(summarizeLibraryReadError(c.text), c.line);
}

TEST(LoadLeftOut, AnImageTheDecoderDeclinesIsListedAndTheRestLoads)
{
    initInventorLibrary();
    TempDir dir;
    dir.write("notes.png", "these are notes, not an image\n");
    const std::string path = dir.write("scene.iv", inventorFile("Texture2 { filename \"notes.png\" }\nCube { }"));
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    StderrCapture terminal;
    ASSERT_TRUE(scene->readInventorScene(path));
    terminal.take();
    EXPECT_TRUE(scene->loadFailure().empty());
    EXPECT_EQ(scene->myNumTriangles, 12) << "the cube is loaded";
    const std::vector<std::string> lines = linesOf(scene->loadWarnings());
    ASSERT_EQ(lines.size(), 1u) << scene->loadWarnings();
    EXPECT_EQ(lines[0].find("image \"" + (dir.path() / "notes.png").string() + "\" cannot be decoded"), 0u) << lines[0];
}
