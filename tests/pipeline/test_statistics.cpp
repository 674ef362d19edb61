// The statistics text: golden texts of a box through the stages, the cut of
// overlong numbers, and independence of the process locale.

#include <cfloat>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "PipelineTestSupport.h"
#include "tests/TestRequirement.h"

using namespace pipeline_test;

namespace {

// The golden text of `name`; with MORVENDIL_UPDATE_GOLDEN set the text is
// written instead (for reviewing a deliberate change of the layout).
void expectGolden(const std::string& text, const char* name)
{
    const std::filesystem::path path = dataDir() / name;
    if (std::getenv("MORVENDIL_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << text;
    EXPECT_EQ(text, readText(path)) << name;
}

}  // namespace

TEST(Statistics, GoldenTextsOfABoxThroughTheStages)
{
    StatisticsCapture statistics;
    RefPointer<MorvendixScene> scene = loadFixture("box.iv");
    ASSERT_TRUE(scene);
    // Model box, end of parsing (the stores' traversal counts the triangles).
    ASSERT_EQ(statistics.texts.size(), 2u);
    expectGolden(statistics.texts.back(), "statistics_load.txt");

    ASSERT_TRUE(scene->resample(16, 0, 8));
    expectGolden(statistics.texts.back(), "statistics_resample.txt");
    ASSERT_TRUE(scene->simplify(0.045f));
    expectGolden(statistics.texts.back(), "statistics_simplify.txt");
    ASSERT_TRUE(scene->createCompactMesh());
    ASSERT_TRUE(scene->computeTexture(0, 1, 2, false));
    expectGolden(statistics.texts.back(), "statistics_bake.txt");

    // Skipped stages hand over no text.
    const size_t count = statistics.texts.size();
    ASSERT_TRUE(scene->resample(16, 0, 8));
    ASSERT_TRUE(scene->simplify(0.045f));
    ASSERT_TRUE(scene->computeTexture(0, 1, 2, false));
    EXPECT_EQ(statistics.texts.size(), count);
}

TEST(Statistics, CancelledSimplificationShowsNoSimplifiedMesh)
{
    StatisticsCapture statistics;
    RefPointer<MorvendixScene> scene = loadFixture("box.iv");
    ASSERT_TRUE(scene);
    ASSERT_TRUE(scene->resample(32, 0, 8));
    RefPointer<TestProgress> progress = new TestProgress(2);
    scene->setProgressCallback(progress.get());
    EXPECT_FALSE(scene->simplify(0.045f));
    scene->setProgressCallback(nullptr);
    ASSERT_TRUE(scene->createCompactMesh());
    const std::string& text = statistics.texts.back();
    EXPECT_NE(text.find("Intermediate Mesh:\n------------------\nSample Points: 32\n\nVertices:    "),
              std::string::npos);
    EXPECT_NE(text.find("\nSimplified Mesh:\n----------------\nn/a\n\nOutput Mesh:\n------------\nVertices:    "),
              std::string::npos);
    EXPECT_EQ(text.find("Tex. Size:"), std::string::npos);
}

TEST(Statistics, EmptyTriangleBoxNumbersAreCutTo99Characters)
{
    StatisticsCapture statistics;
    RefPointer<MorvendixScene> scene = loadFixture("empty.iv");
    ASSERT_TRUE(scene);
    const std::string& text = statistics.texts.back();
    // +DBL_MAX has 309 digits before the point; the first 99 characters
    // stay, as "%.6lf" into a buffer of 100 keeps them (the C locale is active).
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.6lf", DBL_MAX);
    const std::string cut = std::string(buffer).substr(0, 99);
    ASSERT_EQ(cut.size(), 99u);
    const std::string line = "   Min       = " + cut + ", " + cut + ", " + cut + "\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find("Triangles:   0\n\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "n/a\n");
}

TEST(Statistics, TextDoesNotDependOnTheProcessLocale)
{
    // A locale with a decimal comma, compiled into a private folder.
    TempDir dir;
    const std::string command = "localedef -i de_DE -f UTF-8 " + (dir.path() / "de_DE.UTF-8").string() +
                                " >/dev/null 2>&1";
    MORVENDIL_TEST_NEEDS(std::system(command.c_str()) == 0 || std::filesystem::exists(dir.path() / "de_DE.UTF-8"),
                         "localedef cannot build de_DE (the locales package)");
    StatisticsCapture statistics;
    RefPointer<MorvendixScene> scene = loadFixture("box.iv");
    ASSERT_TRUE(scene);
    ASSERT_TRUE(scene->resample(16, 0, 8));
    const std::string inC = statistics.texts.back();

    const char* oldPath = std::getenv("LOCPATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("LOCPATH", dir.path().c_str(), 1);
    const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!set) {
        if (oldPath) setenv("LOCPATH", savedPath.c_str(), 1); else unsetenv("LOCPATH");
        MORVENDIL_TEST_NEEDS(false, "de_DE.UTF-8 cannot be set");
    }
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.1f", 0.5);
    const std::string comma = printed;
    scene->updateSceneInfo();
    const std::string inGerman = statistics.texts.back();
    std::setlocale(LC_ALL, "C");
    if (oldPath) setenv("LOCPATH", savedPath.c_str(), 1); else unsetenv("LOCPATH");

    EXPECT_EQ(comma, "0,5");  // the locale really changes printf
    EXPECT_EQ(inGerman, inC);
}
