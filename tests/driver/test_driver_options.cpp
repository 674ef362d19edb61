// The driver's option values: each malformed or out-of-range one stops the
// driver with exit status 2 and a message that names the option, before it
// has loaded or written anything.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/TestTempDir.h"
#include "tests/driver/DriverProcess.h"

namespace {

using driver_test::DriverRun;

// Runs the driver on the textured box, saving a VRML97 model with a PNG atlas
// into `folder`/model.wrl, with `extra` options after the usual ones.
DriverRun runDriver(const TestTempDir& dir, const std::filesystem::path& folder, const std::vector<std::string>& extra)
{
    // The usual options form a run that succeeds: the textured box at grid 12 with a texture bake,
    // saved as a VRML97 model with a PNG atlas in `folder`.
    std::vector<std::string> args = {MORVENDIL_BENCH_EXE, MORVENDIL_TEST_DATA "/pipeline/textured_box.iv",
                                     "--resolution", "12", "--texture-quality", "1", "--save",
                                     (folder / "model.wrl").string(), "--texture-format", "png"};
    // `extra` goes after the usual options, so a bad value for an option already given here, such
    // as `--resolution`, comes later on the command line than the sound one. A bare option in
    // `extra` ends the command line with no value after it.
    args.insert(args.end(), extra.begin(), extra.end());
    return driver_test::runDriverProgram(dir.path(), args);
}

// True only when `folder` exists as a directory and holds no entries. A folder that was removed
// counts as not empty.
bool isEmptyFolder(const std::filesystem::path& folder)
{
    return std::filesystem::is_directory(folder) && std::filesystem::is_empty(folder);
}

TEST(DriverOptions, SoundOptionsWriteTheModelAndItsAtlas)
{
    // The run the bad values below spoil: it does write.
    TestTempDir dir("morvendil-driver");
    const std::filesystem::path folder = dir.path() / "out";
    std::filesystem::create_directory(folder);
    // Sound forms of the values the bad cases spoil: a decimal point for `--simplify`, and
    // comma-separated key=value pairs for `--then`.
    const DriverRun run = runDriver(dir, folder, {"--simplify", "0.5", "--then", "resolution=10,shadows=1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "model.wrl"));
    // The atlas is named after the model path with ".png" appended.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "model.wrl.png"));
    // The "bench: save seconds=" line on standard output shows that the save step ran.
    EXPECT_NE(run.out.find("bench: save seconds="), std::string::npos) << run.out;
}

TEST(DriverOptions, EachBadValueExitsTwoNamingItsOptionAndWritesNothing)
{
    struct Case {
        std::vector<std::string> options;
        const char* named;  // the option the message must name
    };
    // The cases cover values out of range (resolution 0, 1 and 1025), trailing text ("16x"), an
    // empty value, a number beyond the 32-bit int range (99999999999), words where numbers belong,
    // nan, inf, a decimal comma, bad key=value pairs for `--then`, and options with no value at
    // the end. For "--save=out.wrl" the message must name the whole "--save=" token.
    const Case cases[] = {
        {{"--resolution", "0"}, "--resolution"},
        {{"--resolution", "1"}, "--resolution"},
        {{"--resolution", "1025"}, "--resolution"},
        {{"--resolution", "16x"}, "--resolution"},
        {{"--resolution", ""}, "--resolution"},
        {{"--resolution", "99999999999"}, "--resolution"},
        {{"--quality", "-1"}, "--quality"},
        {{"--quality", "3"}, "--quality"},
        {{"--precision", "-1"}, "--precision"},
        {{"--threads", "-2"}, "--threads"},
        {{"--threads", "all"}, "--threads"},
        {{"--simplify", "-0.5"}, "--simplify"},
        {{"--simplify", "nan"}, "--simplify"},
        {{"--simplify", "inf"}, "--simplify"},
        {{"--simplify", "0,5"}, "--simplify"},
        {{"--texture-quality", "0"}, "--texture-quality"},
        {{"--texture-quality", "4"}, "--texture-quality"},
        {{"--texture-size", "8"}, "--texture-size"},
        {{"--texture-size", "48"}, "--texture-size"},
        {{"--texture-size", "4096"}, "--texture-size"},
        {{"--sampling-rate", "0"}, "--sampling-rate"},
        {{"--texture-threads", "-1"}, "--texture-threads"},
        {{"--save", ""}, "--save"},
        {{"--format", "obj"}, "--format"},
        {{"--format", "X3D"}, "--format"},
        {{"--texture-format", "gif"}, "--texture-format"},
        {{"--repeat", "0"}, "--repeat"},
        {{"--repeat", "two"}, "--repeat"},
        {{"--cancel-at", "-1"}, "--cancel-at"},
        {{"--then", "resolution=1"}, "--then"},
        {{"--then", "quality=5"}, "--then"},
        {{"--then", "texture-size=100"}, "--then"},
        {{"--then", "sampling-rate=0"}, "--then"},
        {{"--then", "shadows=yes"}, "--then"},
        {{"--then", "colour=red"}, "--then"},
        {{"--then", "resolution"}, "--then"},
        {{"--resolution"}, "--resolution"},
        {{"--shadow"}, "--shadow"},
        {{"--save=out.wrl"}, "--save="},
    };
    TestTempDir dir("morvendil-driver");
    int index = 0;
    for (const Case& c : cases) {
        std::string shown;
        // Each option is quoted so that an empty value shows up in the failure trace as ''.
        for (const std::string& o : c.options) shown += "'" + o + "' ";
        SCOPED_TRACE(shown);
        // Each case gets its own fresh folder (out0, out1, ...), so a file one case wrote cannot
        // hide or fake another case's result.
        const std::filesystem::path folder = dir.path() / ("out" + std::to_string(index++));
        std::filesystem::create_directory(folder);
        const DriverRun run = runDriver(dir, folder, c.options);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        // The saved model and its atlas would both land in this folder, so an empty folder shows
        // that neither was written.
        EXPECT_TRUE(isEmptyFolder(folder));
        // Stopped before the model was even read.
        EXPECT_EQ(run.out.find("bench:"), std::string::npos) << run.out;
    }
}

}  // namespace
