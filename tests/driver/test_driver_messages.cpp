// What the driver says on standard error when it cannot go on: a file it
// cannot load is named with the reason before "Unable to load file. Exit.",
// a model without faces is said to have no surface to rebuild, and a save
// that fails names under its line the full path and the system's reason. A
// model loaded without files the library could not read lists them. The
// `bench:` lines stay as they are.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/PrivateMount.h"
#include "tests/TestTempDir.h"
#include "tests/driver/DriverProcess.h"

namespace {

// Wraps `body` in an ascii header and one enclosing Separator, so each case writes only the nodes
// under test.
std::string inventorFile(const std::string& body)
{
    return "#Inventor V2.1 ascii\n\nSeparator {\n" + body + "\n}\n";
}

}  // namespace

TEST(DriverMessages, AFileThatCannotBeLoadedIsNamedWithTheReasonFirst)
{
    TestTempDir dir("morvendil-driver-messages");
    // A binary file cut in the middle of its first node.
    const std::string binaryHead = "#Inventor V2.1 binary\n";
    std::string cutBinary = binaryHead;
    // The length is given explicitly because the bytes contain NULs, which would end a plain
    // char-pointer copy early.
    cutBinary += std::string("\0\0\0\x09Separator\0\0\0", 16);
    struct Case {
        const char* what;
        std::string path;
        const char* reason;
    };
    // An empty reason is found at position 0, so that case demands only a reason longer than two
    // characters.
    const std::vector<Case> cases = {
        {"premature end of file", MORVENDIL_TEST_DATA "/app/frame/truncated.iv", "Premature end of file"},
        {"a cut binary file", dir.write("cut.iv", cutBinary), ""},
        // The library gives up on these without an error of its own.
        {"a binary file ending in a node's name",
         dir.write("cut-name.iv", binaryHead + std::string("\0\0\0\x0b" "Coordinate3\0", 16)),
         "the file ends inside a node"},
        {"a text file ending inside a node kit",
         dir.write("cut-kit.iv", "#Inventor V2.1 ascii\nShapeKit { shape Cube {}"), "the file ends inside a node (line 2 in "},
        {"a coordinate index past the list",
         dir.write("index.iv", inventorFile("Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n"
                                            "IndexedFaceSet { coordIndex [ 0, 1, 7, -1 ] }")),
         "coordinate index 7"},
        {"not a scene", MORVENDIL_TEST_DATA "/viewer/not_a_scene.iv", "Not a valid Inventor file"},
        {"a missing file", (dir.path() / "missing.iv").string(), "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const driver_test::DriverRun run = driver_test::runDriverProgram(dir.path(), {MORVENDIL_BENCH_EXE, c.path});
        EXPECT_EQ(run.status, 1) << run.err;
        const size_t unable = run.err.find("Unable to load file. Exit.\n");
        ASSERT_NE(unable, std::string::npos) << run.err;
        // The line before it names the file and says why.
        const std::string before = run.err.substr(0, unable);
        const size_t named = before.find(c.path + ": ");
        ASSERT_NE(named, std::string::npos) << run.err;
        // The reason is everything between "path: " and the final line, so a bare line end would
        // fail the size check.
        const std::string reason = before.substr(named + c.path.size() + 2);
        EXPECT_GT(reason.size(), 2u) << run.err;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << run.err;
        // Loading never completed, so no load measurement may be printed.
        EXPECT_EQ(run.out.find("bench: load"), std::string::npos) << run.out;
    }
}

TEST(DriverMessages, AModelWithoutFacesHasNoSurfaceToRebuild)
{
    TestTempDir dir("morvendil-driver-messages");
    const std::vector<std::pair<const char*, std::string>> scenes = {
        {"only lines", inventorFile("Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0 ] }\n"
                                    "IndexedLineSet { coordIndex [ 0, 1, 2, -1 ] }")},
        {"only points", inventorFile("Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0 ] }\nPointSet { }")},
    };
    for (const auto& [what, body] : scenes) {
        SCOPED_TRACE(what);
        const std::string path = dir.write("scene.iv", body);
        const driver_test::DriverRun run =
            driver_test::runDriverProgram(dir.path(), {MORVENDIL_BENCH_EXE, path, "--resolution", "24"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("morvendil-bench: resample failed: the model has no surface to rebuild"),
                  std::string::npos)
            << run.err;
        // The message must not be the variant that names a resolution.
        EXPECT_EQ(run.err.find("resample failed (resolution"), std::string::npos) << run.err;
        // The measuring lines are those of any run that stops in resample.
        EXPECT_NE(run.out.find("\nbench: load seconds="), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\nbench: run index=1 seconds="), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\nbench: total seconds="), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("bench: resample "), std::string::npos) << run.out;
    }
}

// Each run happens inside the scratch folder, so `given` is relative to it. The expected message
// names the given path, then on its own line the full path with the system's reason.
TEST(DriverMessages, AFailedSaveNamesTheFullPathAndTheReasonAndExitsOne)
{
    TestTempDir dir("morvendil-driver-messages");
    const std::string earlier = "#VRML V2.0 utf8\n# an earlier model\n";
    // A plain file named "file" makes "file/king.wrl" fail with "Not a directory".
    std::ofstream(dir.path() / "file") << "not a folder";
    struct Case {
        const char* what;
        std::string given;             // the path on the command line, from the folder it runs in
        std::filesystem::path full;    // the same in full
        std::string reason;
        bool oldFileThere;
    };
    std::vector<Case> cases = {
        {"a missing folder", "out dir/king stand-in.wrl", dir.path() / "out dir/king stand-in.wrl",
         "No such file or directory", false},
        {"a file in place of the folder", "file/king.wrl", dir.path() / "file/king.wrl", "Not a directory", false},
    };
    std::filesystem::create_directory(dir.path() / "read-only");
    std::ofstream(dir.path() / "read-only" / "king.wrl") << earlier;
    // A read-only mount is preferred. Otherwise the folder's write permission is removed, but only
    // when not running as root, because root bypasses permission bits and the save would succeed.
    PrivateMount readOnly = PrivateMount::readOnlyView(dir.path() / "read-only");
    if (readOnly.available())
        cases.push_back({"a read-only file system", (readOnly.path() / "king.wrl").string(),
                         readOnly.path() / "king.wrl", "Read-only file system", true});
    else if (geteuid() != 0) {
        std::filesystem::permissions(dir.path() / "read-only",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        cases.push_back({"a read-only folder", "read-only/king.wrl", dir.path() / "read-only/king.wrl",
                         "Permission denied", true});
    }
    // A disk of one page, which the old file fills.
    std::filesystem::create_directory(dir.path() / "full");
    // The old file is written first, so it occupies the single page and leaves the save no room.
    PrivateMount full = PrivateMount::smallDisk(dir.path() / "full", 4096);
    if (full.available()) {
        std::ofstream(full.path() / "king.wrl") << earlier;
        cases.push_back({"a full disk", (full.path() / "king.wrl").string(), full.path() / "king.wrl",
                         "No space left on device", true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const driver_test::DriverRun run = driver_test::runDriverProgram(
            dir.path(),
            {MORVENDIL_BENCH_EXE, MORVENDIL_TEST_DATA "/pipeline/box.iv", "--resolution", "12", "--save", c.given},
            0, {}, dir.path());
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string expected = "morvendil-bench: save: cannot write " + c.given + "\n" + c.full.string() +
                                     ": " + c.reason + "\n";
        EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("bench: save"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("bench: total seconds="), std::string::npos) << run.out;
        // Where an old file exists, it must survive unchanged and remain the only entry in its
        // folder: a failed save leaves neither a partial file nor a temporary.
        if (c.oldFileThere) {
            EXPECT_EQ(driver_test::readText(c.full), earlier);
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(c.full.parent_path()),
                                    std::filesystem::directory_iterator()),
                      1)
                << "no temporary is left";
        }
    }
    // Write permission is restored so the scratch folder can be removed afterwards.
    std::filesystem::permissions(dir.path() / "read-only", std::filesystem::perms::owner_all);
}

TEST(DriverMessages, AModelLoadedWithoutFilesTheLibraryCouldNotReadListsThemAndGoesOn)
{
    TestTempDir dir("morvendil-driver-messages");
    const std::string model = MORVENDIL_TEST_DATA "/pipeline/missing_parts.iv";
    const driver_test::DriverRun run =
        driver_test::runDriverProgram(dir.path(), {MORVENDIL_BENCH_EXE, model, "--resolution", "12"});
    // Missing referenced files do not stop the run; it exits 0 and reports them on standard error.
    EXPECT_EQ(run.status, 0) << run.err;
    // The header names the model path, and each unreadable file follows on its own line indented
    // by two spaces.
    const size_t listed = run.err.find("morvendil-bench: " + model + ": parts that could not be read are left out:\n");
    ASSERT_NE(listed, std::string::npos) << run.err;
    const std::string list = run.err.substr(listed);
    EXPECT_NE(list.find("\n  Could not find 'pieces-not-there.iv'"), std::string::npos) << run.err;
    EXPECT_NE(list.find("\n  couldn't find 'wood-not-there.png' (line 7 in "), std::string::npos) << run.err;
    // Each file once: the list ends at the first line that is not indented.
    size_t end = list.find('\n');
    while (end != std::string::npos && list.compare(end, 3, "\n  ") == 0) end = list.find('\n', end + 1);
    // The block runs up to the first line that is not indented. find and rfind agreeing means the
    // name appears only once.
    const std::string block = list.substr(0, end);
    EXPECT_EQ(block.find("wood-not-there.png"), block.rfind("wood-not-there.png")) << block;
    EXPECT_NE(run.out.find("bench: load seconds="), std::string::npos) << run.out;
    // The parts that were read still reach the output, with their triangles counted.
    EXPECT_NE(run.out.find(" triangles=12 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nbench: total seconds="), std::string::npos) << run.out;

    // A clean model lists nothing.
    const driver_test::DriverRun clean = driver_test::runDriverProgram(
        dir.path(), {MORVENDIL_BENCH_EXE, MORVENDIL_TEST_DATA "/pipeline/box.iv", "--resolution", "12"});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err.find("left out"), std::string::npos) << clean.err;
}
