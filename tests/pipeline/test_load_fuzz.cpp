// Mutated scene files fed to the loader, each in a child process: the loader
// must return (true or false) and never crash, hang or run away with memory.
// A hang or runaway that Coin's own reading and traversal of the same file
// shows as well is Coin's, and is reported rather than failed; a crash is
// always the loader's.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>

#include "core/CompactMesh.h"
#include "pipeline/MorvendixScene.h"
#include "pipeline/StageResultTypes.h"
#include "tests/pipeline/test_child_process.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace child_process_test;
using namespace scene_load_test;

namespace {

constexpr unsigned kSeed = 20261216;
constexpr int kMutations = 600;
constexpr unsigned kChildTimeoutSeconds = 30;
// A runaway load must not take the machine's memory from the tests running
// beside it.
constexpr long kChildMemoryLimitKb = 2L * 1024 * 1024;

std::vector<std::string> seedFiles()
{
    std::vector<std::string> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir())) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".iv" && ext != ".wrl") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        seeds.push_back(text.str());
    }
    // Shapes and state the fixtures do not cover.
    seeds.push_back(inventorFile(
        "Separator { Material { diffuseColor [ 1 0 0, 0 1 0 ] transparency [ 0.5 ] }"
        " MaterialBinding { value PER_FACE_INDEXED } ShapeHints { shapeType SOLID vertexOrdering CLOCKWISE }"
        " Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, 0 0 1, 1 1 1 ] }"
        " Normal { vector [ 0 0 1, 1 0 0 ] } NormalBinding { value PER_VERTEX_INDEXED }"
        " IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 2, 3, 4, -1 ] materialIndex [ 0, 1 ] normalIndex [ 0, 1, 0, -1, 1, 0, 1, -1 ] } }"));
    seeds.push_back(inventorFile(
        "Separator { Texture2 { image 2 2 4 0xff0000ff 0x00ff00ff 0x0000ffff 0xffffffff model DECAL }"
        " Texture2Transform { rotation 0.5 scaleFactor 2 2 } TextureCoordinate2 { point [ 0 0, 1 0, 1 1 ] }"
        " Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0 ] } IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] textureCoordIndex [ 0, 1, 2, -1 ] }"
        " Transform { scaleFactor 1 0 1 rotation 1 0 0 0.3 } Cone { } Cylinder { } Sphere { }"
        " Switch { whichChild -3 PointLight { } PerspectiveCamera { } }"
        " TriangleStripSet { numVertices [ 3 ] } FaceSet { numVertices [ 3 ] } }"));
    return seeds;
}

// Pieces of the format, so that mutations reach past the tokenizer.
const char* const kTokens[] = {"{", "}", "[", "]", ",", "-1", " 0 ", " 1e38 ", " -3e39 ", " nan ", " inf ",
                               " 2147483647 ", " -2147483648 ", "DEF a ", "USE a ", "Separator {", "Group {",
                               "IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }", " materialIndex [ 99999 ] ",
                               "Coordinate3 { point [ 0 0 0 ] }", "Texture2 { image 1 1 3 0xff }",
                               "Texture2 { image 3 1 2 0x01 }", "Scale { scaleFactor 0 0 0 }",
                               "Material { diffuseColor [ ] }", "DirectionalLight { }", "\"", "\\", "#", "\n"};

std::string mutate(const std::string& seed, std::mt19937& random)
{
    std::string text = seed;
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const size_t at = random() % text.size();
        switch (random() % 6) {
        case 0:  // flip a byte
            text[at] = char(random() % 256);
            break;
        case 1:  // drop a run
            text.erase(at, 1 + random() % 40);
            break;
        case 2:  // repeat a run
            text.insert(at, text.substr(at, 1 + random() % 60));
            break;
        case 3:  // insert a token
            text.insert(at, kTokens[random() % (sizeof kTokens / sizeof kTokens[0])]);
            break;
        case 4:  // cut the file short
            text.resize(at);
            break;
        default: {  // change a number
            const size_t digit = text.find_first_of("0123456789", at);
            if (digit != std::string::npos) text.replace(digit, 1, std::to_string(random() % 100000));
            break;
        }
        }
    }
    return text;
}

void countTriangle(void* count, SoCallbackAction*, const SoPrimitiveVertex*, const SoPrimitiveVertex*,
                   const SoPrimitiveVertex*)
{
    ++*static_cast<long*>(count);
}

// What the library alone does with the file: read, measure, deliver triangles.
int coinOnly(const std::string& file)
{
    SoInput input;
    if (!input.openFile(file.c_str(), TRUE)) return 0;
    SoSeparator* root = SoDB::readAll(&input);
    if (!root) return 0;
    root->ref();
    SoGetBoundingBoxAction box{SbViewportRegion()};
    box.apply(root);
    long triangles = 0;
    SoCallbackAction action;
    action.addTriangleCallback(SoShape::getClassTypeId(), countTriangle, &triangles);
    action.apply(root);
    root->unref();
    return 0;
}

int ourLoader(const std::string& file)
{
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    scene->readInventorScene(file);
    scene->releaseData();
    return 0;
}

ChildResult inChild(int (*body)(const std::string&), const std::string& file, const std::string& log)
{
    ChildLimits limits;
    limits.memoryKb = kChildMemoryLimitKb;
    limits.seconds = kChildTimeoutSeconds;
    limits.stderrPath = log;
    return runInChild([&] { return body(file); }, limits);
}

TEST(SceneLoadFuzz, MutatedFilesNeverCrashTheLoader)
{
    initInventorLibrary();
    const std::vector<std::string> seeds = seedFiles();
    ASSERT_GE(seeds.size(), 3u);
    TempDir dir;
    // Texture names in the seeds resolve next to the mutated file too.
    std::filesystem::copy(dataDir() / "textures", dir.path() / "textures");

    std::mt19937 random(kSeed);
    const auto start = std::chrono::steady_clock::now();
    int run = 0, coinFailures = 0;
    std::vector<std::string> ourCrashes;
    // Every case runs, however busy the machine: a time budget would test
    // fewer files exactly when the machine is loaded.
    for (; run < kMutations; ++run) {
        const std::string text = mutate(seeds[random() % seeds.size()], random);
        const std::string file = dir.write("case.iv", text);
        const std::string log = (dir.path() / "stderr.txt").string();
        const ChildResult ours = inChild(ourLoader, file, log);
        ASSERT_NE(ours.kind, ChildResult::Kind::NotStarted) << ours.how;
        if (ours.exitedWith(0)) continue;
        std::ifstream logFile(log);
        std::stringstream errors;
        errors << logFile.rdbuf();
        // A hang or runaway that the library shows on its own is its own; a
        // crash or a bad exit of the loader is ours, whatever the library does
        // with the file (the loader must refuse what the library cannot read).
        const bool hangOrRunaway = ours.kind == ChildResult::Kind::OutOfMemory ||
                                   (ours.kind == ChildResult::Kind::Signalled && ours.code == SIGALRM);
        const ChildResult coin = hangOrRunaway ? inChild(coinOnly, file, (dir.path() / "coin-stderr.txt").string())
                                               : ChildResult{};
        if (hangOrRunaway && !coin.exitedWith(0)) {
            ++coinFailures;
            std::printf("fuzz case %d: Coin itself fails on this file (%s)\n", run, coin.how.c_str());
            continue;
        }
        const std::string kept = dir.write("crash-" + std::to_string(run) + ".iv", text);
        ourCrashes.push_back("case " + std::to_string(run) + ": " + ours.how + "\n" + errors.str().substr(0, 4000));
        std::filesystem::copy_file(kept, std::filesystem::temp_directory_path() /
                                             ("morvendil-fuzz-crash-" + std::to_string(run) + ".iv"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("fuzz: %d mutated files in %.1f s, %d Coin failures, %zu loader failures\n", run, elapsed,
                coinFailures, ourCrashes.size());
    for (const std::string& crash : ourCrashes) ADD_FAILURE() << "loader failed: " << crash;
}

}  // namespace
