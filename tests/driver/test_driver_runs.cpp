// A run that fails, is cancelled, runs out of memory or rebuilds nothing
// writes nothing: the model and the atlas an earlier run left stay byte for
// byte, the driver says why on standard error and exits 1. A run that
// completes replaces them; with --then each run's save follows its own run.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TestTempDir.h"
#include "tests/driver/DriverProcess.h"
#include "tests/pipeline/test_child_process.h"

namespace {

using driver_test::DriverRun;
using driver_test::readText;

const char kEarlierModel[] = "#VRML V2.0 utf8\n# the model of an earlier run\n";
const char kEarlierAtlas[] = "the atlas of an earlier run";

// Enough address space for the driver to load the box and run it at a small
// grid, far too little for the cell store of a 1024 grid.
const long kCapKb = 600L * 1024;

std::string textureBox() { return MORVENDIL_TEST_DATA "/pipeline/textured_box.iv"; }

struct Folder {
    TestTempDir dir{"morvendil-driver-runs"};
    std::filesystem::path model = dir.path() / "model.wrl";
    std::filesystem::path atlas = dir.path() / "model.wrl.png";

    void writeEarlierResults() const
    {
        std::ofstream(model, std::ios::binary) << kEarlierModel;
        std::ofstream(atlas, std::ios::binary) << kEarlierAtlas;
    }
    // The usual run on `scene` at a small grid with a bake (unless `bake` is
    // false), saving a VRML97 model and its PNG atlas, then `extra`.
    DriverRun run(const std::string& scene, const std::vector<std::string>& extra, long capKb = 0,
                  bool bake = true) const
    {
        std::vector<std::string> args = {MORVENDIL_BENCH_EXE, scene, "--resolution",   "12",  "--save",
                                         model.string(),      "--texture-format", "png", "--threads",
                                         "2",                 "--texture-threads", "2"};
        if (bake) args.insert(args.end(), {"--texture-quality", "1"});
        args.insert(args.end(), extra.begin(), extra.end());
        return driver_test::runDriverProgram(dir.path(), args, capKb);
    }
};

TEST(DriverRuns, ARunThatDoesNotCompleteKeepsTheEarlierFilesAndExitsOne)
{
    TestTempDir scenes("morvendil-driver-scenes");
    // Triangles whose corners coincide or lie on a line: nothing to rebuild.
    const std::string degenerate = scenes.write("degenerate.iv",
                                                "#Inventor V2.1 ascii\n\nSeparator {\n"
                                                "  Coordinate3 { point [ 0 0 0, 1 1 1, 2 2 2, 3 3 3 ] }\n"
                                                "  IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 1, 1, 3, -1 ] }\n}\n");
    struct Case {
        const char* what;
        std::string scene;
        std::vector<std::string> options;
        const char* message;  // what standard error must say besides the skipped save
        bool capped = false;
        bool bake = true;
    };
    // The box's resample makes reports 1 to 135, its simplification 136 to
    // 138 and its bake those after (the message tells the stage apart).
    const std::vector<Case> cases = {
        {"a scene without shapes", MORVENDIL_TEST_DATA "/pipeline/empty.iv", {}, "morvendil-bench: "},
        {"a scene of degenerate triangles", degenerate, {}, "morvendil-bench: "},
        {"cancelled in resample", textureBox(), {"--cancel-at", "60"}, "resample failed"},
        {"cancelled in simplify", textureBox(), {"--cancel-at", "137"}, "simplify failed or was cancelled"},
        {"cancelled in simplify with texturing off", textureBox(), {"--cancel-at", "137"},
         "simplify failed or was cancelled", false, false},
        {"cancelled in the bake", textureBox(), {"--cancel-at", "200"}, "texture bake failed or was cancelled"},
        {"cancelled with simplification off", textureBox(), {"--no-simplify", "--cancel-at", "200"},
         "texture bake failed or was cancelled"},
        {"out of memory in resample", textureBox(), {"--resolution", "1024"}, "resample failed: out of memory", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.capped && kAddressSanitizer) {
            // The address sanitizer's shadow memory does not fit an address-space cap.
            continue;
        }
        Folder folder;
        folder.writeEarlierResults();
        const DriverRun run = folder.run(c.scene, c.options, c.capped ? kCapKb : 0, c.bake);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("morvendil-bench: the run did not complete; nothing written to " +
                               folder.model.string()),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out.find("bench: save"), std::string::npos) << run.out;
        // The run itself is reported as before.
        EXPECT_NE(run.out.find("bench: run index=1 "), std::string::npos) << run.out;
        EXPECT_EQ(readText(folder.model), kEarlierModel);
        EXPECT_EQ(readText(folder.atlas), kEarlierAtlas);
    }
}

TEST(DriverRuns, ACompletedRunReplacesTheEarlierFilesAndEachRunSavesAfterItself)
{
    Folder done;
    done.writeEarlierResults();
    const DriverRun run = done.run(textureBox(), {});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("bench: save seconds="), std::string::npos) << run.out;
    const std::string model = readText(done.model), atlas = readText(done.atlas);
    EXPECT_EQ(model.rfind("#VRML V2.0 utf8\n", 0), 0u);
    EXPECT_NE(model, kEarlierModel);
    EXPECT_NE(model.find("model.wrl.png"), std::string::npos);
    EXPECT_EQ(atlas.rfind("\x89PNG", 0), 0u);

    // The first run completes and writes; the second fails and leaves the
    // first one's files.
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* message;
        bool capped;
    };
    const Case cases[] = {
        // The box at 12 makes some 250 reports, at 64 some 3,000.
        {"a second run cancelled", {"--then", "resolution=64", "--cancel-at", "1000"}, "resample failed", false},
        {"a second run out of memory", {"--then", "resolution=1024"}, "resample failed: out of memory", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.capped && kAddressSanitizer) continue;
        Folder folder;
        folder.writeEarlierResults();
        const DriverRun twice = folder.run(textureBox(), c.options, c.capped ? kCapKb : 0);
        EXPECT_EQ(twice.status, 1) << twice.err;
        EXPECT_NE(twice.err.find(c.message), std::string::npos) << twice.err;
        EXPECT_NE(twice.err.find("nothing written to " + folder.model.string()), std::string::npos) << twice.err;
        const size_t firstSave = twice.out.find("bench: save seconds=");
        EXPECT_LT(firstSave, twice.out.find("bench: run index=1 ")) << twice.out;
        EXPECT_EQ(twice.out.find("bench: save", firstSave + 1), std::string::npos) << twice.out;
        EXPECT_NE(twice.out.find("bench: run index=2 "), std::string::npos) << twice.out;
        EXPECT_EQ(readText(folder.model), model);
        EXPECT_EQ(readText(folder.atlas), atlas);
    }
}

}  // namespace
