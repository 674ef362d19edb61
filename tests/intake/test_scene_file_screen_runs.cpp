// The screen takes runs of plain number text at once. Its verdicts (each
// refusal with its line, each reason to load in a child) must be those of
// the byte-by-byte tokenizer, on texts made of the pieces where the run
// starts and stops: numbers against words and names, limits reached inside
// a run, line ends, comments, strings and references.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "intake/InventorLibrary.h"
#include "intake/SceneFileScreen.h"
#include "tests/TestTempDir.h"

namespace {

// Small limits, so that runs reach them.
SceneFileLimits smallLimits(bool plainRuns)
{
    SceneFileLimits limits;
    limits.maxNesting = 6;
    limits.maxWordBytes = 12;
    limits.maxNumberBytes = 7;
    limits.plainRuns = plainRuns;
    return limits;
}

std::string randomText(std::mt19937& random)
{
    // Number text most of all; the rest where runs start and stop.
    static const char* const kNumbers[] = {"0", "12", "-3.5", "+7", "..", "123456", "1234567",
                                           "-", ".", " ", "  ", "\n", "\r\n", "\t", ",", ", "};
    static const char* const kOthers[] = {
        "1e5", "0x1F", "Separator {", "Coordinate3 {", "point [", "coordIndex", "Torus {", "face", "{", "}", "[",
        "]", "DEF", "USE", "a1", "x", "_9", "/", "abcdefghijk", "# note 12 {\n", "#", "\"str 12\"", "\"", "\\",
        "filename", "\"no.png\"", "File", "name", "url", "Inline"};
    const int count = std::uniform_int_distribution<int>(1, 40)(random);
    std::uniform_int_distribution<size_t> number(0, std::size(kNumbers) - 1), other(0, std::size(kOthers) - 1);
    std::string text = "#Inventor V2.1 ascii\n\n";
    for (int i = 0; i < count; ++i) {
        text += random() % 4 ? kNumbers[number(random)] : kOthers[other(random)];
        if (random() % 3 != 0) text += ' ';
    }
    return text;
}

}  // namespace

TEST(SceneScreenRuns, VerdictsAreTheByteLoops)
{
    initInventorLibrary();
    TestTempDir dir("morvendil-screen-runs");
    std::mt19937 random(20261217);
    int refused = 0, toChild = 0;
    for (int k = 0; k < 4000; ++k) {
        const std::string text = randomText(random);
        const std::string file = dir.write("scene.iv", text);
        const SceneFileVerdict runs = judgeSceneFile(file, smallLimits(true));
        const SceneFileVerdict bytes = judgeSceneFile(file, smallLimits(false));
        ASSERT_EQ(runs.refusal, bytes.refusal) << text;
        ASSERT_EQ(runs.childReason, bytes.childReason) << text;
        refused += !bytes.refusal.empty();
        toChild += !bytes.childReason.empty();
    }
    // The texts reach both kinds of verdict, and not only them.
    EXPECT_GT(refused, 400);
    EXPECT_LT(refused, 3600);
    EXPECT_GT(toChild, 200);
}

TEST(SceneScreenRuns, LimitsReachedInsideANumberListKeepTheirLine)
{
    // A number list over many lines: the over-long number stands on line 5.
    const std::string text = "#Inventor V2.1 ascii\n\nCoordinate3 { point [ 0 0 0,\n 1 0 0,\n 0 1 123456789 ] }\n";
    initInventorLibrary();
    TestTempDir dir("morvendil-screen-runs");
    const std::string file = dir.write("scene.iv", text);
    for (const bool plainRuns : {true, false}) {
        SCOPED_TRACE(plainRuns);
        EXPECT_EQ(judgeSceneFile(file, smallLimits(plainRuns)).refusal,
                  file + ": a number of more than 7 characters (line 5)");
    }
}
