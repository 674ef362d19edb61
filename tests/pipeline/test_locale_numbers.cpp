// Numbers in written model files and in the statistics text do not follow
// the process's C locale: a run saved under a locale with a decimal comma
// (set with setlocale, as a desktop session sets it) writes the same bytes
// as one saved under the C locale.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "PipelineTestSupport.h"
#include "export/MeshExporter.h"
#include "tests/DecimalCommaLocale.h"
#include "tests/TestRequirement.h"

using namespace pipeline_test;

TEST(LocaleNumbers, SavedFilesAndStatisticsAreTheSameUnderADecimalCommaLocale)
{
    DecimalCommaLocale comma;
    MORVENDIL_TEST_NEEDS(comma.available(), "localedef cannot build de_DE (the locales package)");
    StatisticsCapture statistics;
    RefPointer<MorvendixScene> scene = loadFixture("textured_box.iv");
    ASSERT_TRUE(scene);
    RunSettings s;
    s.textureQuality = 2;
    ASSERT_TRUE(runStages(*scene, s).completed);

    const struct Format {
        int code;
        const char* file;
    } formats[] = {{kExportVRML97, "model.wrl"}, {kExportX3D, "model.x3d"}, {kExportInventor, "model.iv"}};
    TempDir dir;
    // Saves every format into `folder`, then has the statistics written anew.
    auto save = [&](const char* folder, std::vector<std::string>& texts) {
        const std::filesystem::path target = dir.path() / folder;
        std::filesystem::create_directories(target);
        for (const Format& f : formats) {
            EXPECT_TRUE(scene->saveX3DScene(target.string(), f.file, f.code, kTexturePNG, true)) << f.file;
            texts.push_back(readText(target / f.file));
        }
        scene->updateSceneInfo();
        texts.push_back(statistics.texts.back());
    };
    std::vector<std::string> inC, inGerman;
    save("c", inC);
    const bool entered = comma.enter();
    if (entered) save("comma", inGerman);
    comma.leave();
    MORVENDIL_TEST_NEEDS(entered, "de_DE.UTF-8 cannot be set");

    // Each text has numbers with a fraction, which a comma locale would change.
    const std::regex fraction("[0-9]\\.[0-9]");
    ASSERT_EQ(inGerman.size(), inC.size());
    for (size_t i = 0; i < inC.size(); ++i) {
        SCOPED_TRACE(i < std::size(formats) ? formats[i].file : "statistics");
        EXPECT_TRUE(std::regex_search(inC[i], fraction));
        const auto [c, german] = std::mismatch(inC[i].begin(), inC[i].end(), inGerman[i].begin(), inGerman[i].end());
        const size_t at = size_t(c - inC[i].begin());
        EXPECT_TRUE(c == inC[i].end() && german == inGerman[i].end())
            << "from byte " << at << ": \"" << inGerman[i].substr(at, 40) << "\" instead of \""
            << inC[i].substr(at, 40) << "\"";
    }
}
