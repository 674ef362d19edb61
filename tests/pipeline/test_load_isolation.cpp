// Files the screen cannot vouch for are loaded in a child first: a crash of
// the library's reader, a read that stops, memory or time running away
// refuse the file, naming it and the fault; files that read well still load.
// Every load here runs in a child process of its own with a time limit, so
// that a file the loader lets through fails its row instead of the run.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/nodes/SoSeparator.h>

#include "pipeline/MorvendixScene.h"
#include "intake/ChildSceneRead.h"
#include "intake/SceneFileScreen.h"
#include "tests/TestImageFiles.h"
#include "tests/pipeline/test_child_process.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace child_process_test;
using namespace scene_load_test;
using namespace test_images;

namespace {

const char* const kTriangle =
    "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] } IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }";

// How a load in a child ended: exit 0 with the expected triangles, 1 when
// refused, 2 when loaded with another count.
struct Load {
    ChildResult result;
    std::string errors;
};

Load loadInChild(const std::string& file, const TempDir& dir, long triangles = -1)
{
    Load load;
    ChildLimits limits;
    limits.memoryKb = 3L * 1024 * 1024;
    limits.seconds = 60;
    limits.stderrPath = (dir.path() / "stderr.txt").string();
    load.result = runInChild(
        [&] {
            RefPointer<MorvendixScene> scene = new MorvendixScene;
            if (!scene->readInventorScene(file)) return 1;
            const long loaded = scene->myNumTriangles;
            scene->releaseData();
            return (triangles < 0 ? loaded > 0 : loaded == triangles) ? 0 : 2;
        },
        limits);
    std::ifstream in(limits.stderrPath);
    std::stringstream text;
    text << in.rdbuf();
    load.errors = text.str().substr(0, 3000);
    return load;
}

// The value count that follows a field name in a binary file.
std::string withCount(std::string bytes, const std::string& field, uint32_t count)
{
    const size_t name = bytes.find(field);
    if (name == std::string::npos) return {};
    bytes.replace(name + (field.size() + 3) / 4 * 4, 4, be32(count));
    return bytes;
}

const char* const kDraggers[] = {
    "CenterballDragger", "DirectionalLightDragger", "DragPointDragger", "HandleBoxDragger", "JackDragger",
    "PointLightDragger", "RotateCylindricalDragger", "RotateDiscDragger", "RotateSphericalDragger", "Scale1Dragger",
    "Scale2Dragger", "Scale2UniformDragger", "ScaleUniformDragger", "SpotLightDragger", "TabBoxDragger",
    "TabPlaneDragger", "TrackballDragger", "TransformBoxDragger", "TransformerDragger", "Translate1Dragger",
    "Translate2Dragger", "CenterballManip", "ClipPlaneManip", "DirectionalLightManip", "HandleBoxManip",
    "JackManip", "PointLightManip", "SpotLightManip", "TabBoxManip", "TrackballManip", "TransformBoxManip",
    "TransformManip", "TransformerManip", "AppearanceKit", "CameraKit", "LightKit", "SceneKit", "SeparatorKit",
    "ShapeKit", "WrapperKit"};

TEST(SceneLoadIsolation, DraggersManipulatorsAndKitsWithAFieldTheyDoNotKnowAreRefused)
{
    initInventorLibrary();
    for (const char* type : kDraggers) {
        SCOPED_TRACE(type);
        TempDir dir;
        const std::string file =
            dir.write("bogus.iv", inventorFile(std::string("Separator { ") + type + " { bogus 1 } Cube { } }"));
        const Load load = loadInChild(file, dir);
        // Refused, by the reader's own error or by the child's crash.
        EXPECT_TRUE(load.result.exitedWith(1)) << load.result.how << "\n" << load.errors;
        EXPECT_NE(load.errors.find(file), std::string::npos) << load.errors;
    }
    // Those whose reading crashes the library say so.
    TempDir dir;
    const std::string file = dir.write("tabbox.iv", inventorFile("TabBoxDragger { bogus 1 }"));
    const Load load = loadInChild(file, dir);
    EXPECT_TRUE(load.result.exitedWith(1)) << load.result.how;
    EXPECT_NE(load.errors.find(file + ": the library's reader crashed on it (signal 11"), std::string::npos)
        << load.errors;
}

TEST(SceneLoadIsolation, DraggersManipulatorsAndKitsThatReadStillLoad)
{
    initInventorLibrary();
    std::string scene = "Separator { ";
    for (const char* type : kDraggers) scene += std::string(type) + " { } ";
    TempDir dir;
    const std::string file = dir.write("kits.iv", inventorFile(scene + kTriangle + " }"));
    const Load load = loadInChild(file, dir);
    EXPECT_TRUE(load.result.exitedWith(0)) << load.result.how << "\n" << load.errors;
}

struct VerdictRow {
    const char* name;
    std::function<std::string(const TempDir&)> write;
    const char* childReason;  // "": the screen vouches for the file
};

TEST(SceneLoadIsolation, TheScreenVouchesOnlyForTextFilesOfKnownNodeTypes)
{
    initInventorLibrary();
    const std::vector<VerdictRow> rows = {
        {"plain scene",
         [](const TempDir& d) {
             return d.write("plain.iv", inventorFile(std::string("DEF A Separator { Material { } ") + kTriangle +
                                                     " } USE A Separator { Cube { } }"));
         },
         ""},
        {"VRML 1.0 scene",
         [](const TempDir& d) { return d.write("plain.wrl", "#VRML V1.0 ascii\n\nSeparator { Cube { } }\n"); }, ""},
        {"dragger", [](const TempDir& d) { return d.write("d.iv", inventorFile("Separator { TabBoxDragger { } }")); },
         "d.iv: node type TabBoxDragger (line 3)"},
        {"extension node",
         [](const TempDir& d) {
             return d.write("e.iv", inventorFile("Separator { Gadget { fields [ SFFloat size ] size 2 } }"));
         },
         "node type Gadget"},
        {"brace without a type",
         [](const TempDir& d) { return d.write("b.iv", inventorFile("Separator { { Cube { } } }")); },
         "a brace without a node type"},
        {"VRML 2.0 scene",
         [](const TempDir& d) { return d.write("v.wrl", "#VRML V2.0 utf8\n\nTransform { }\n"); }, "has a header"},
        {"binary scene",
         [](const TempDir& d) { return d.write("bin.iv", binaryScene(inventorFile(kTriangle))); },
         "bin.iv is a binary file"},
        {"dragger in an included file",
         [](const TempDir& d) {
             d.write("parts/kit.iv", inventorFile("Separator { JackDragger { } }"));
             return d.write("top.iv", inventorFile("Separator { File { name \"parts/kit.iv\" } }"));
         },
         "parts/kit.iv: node type JackDragger"},
        {"binary included file",
         [](const TempDir& d) {
             d.write("bin.iv", binaryScene(inventorFile(kTriangle)));
             return d.write("top.iv", inventorFile("Separator { File { name \"bin.iv\" } }"));
         },
         "bin.iv is a binary file"},
    };
    for (const VerdictRow& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const SceneFileVerdict verdict = judgeSceneFile(row.write(dir));
        EXPECT_EQ(verdict.refusal, "");
        if (!*row.childReason)
            EXPECT_EQ(verdict.childReason, "");
        else
            EXPECT_NE(verdict.childReason.find(row.childReason), std::string::npos) << verdict.childReason;
    }
}

TEST(SceneLoadIsolation, WordsAreCountedAsTheReaderEndsThem)
{
    initInventorLibrary();
    std::string faces, longName;
    for (int i = 0; i < 5000; ++i) faces += "0,1,2,-1,";
    for (int i = 0; i < 20000; ++i) longName += "a,";
    TempDir dir;
    // A face list without spaces is many numbers to the reader.
    const std::string list = dir.write(
        "list.iv", inventorFile("Separator { Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] } "
                                "IndexedFaceSet { coordIndex [" + faces + "0,1,2,-1] } }"));
    EXPECT_EQ(judgeSceneFile(list).refusal, "");
    const Load load = loadInChild(list, dir, 5001);
    EXPECT_TRUE(load.result.exitedWith(0)) << load.result.how << "\n" << load.errors;
    // The name after DEF runs through commas: one name of 40000 bytes.
    const std::string name = dir.write("name.iv", inventorFile("DEF " + longName + " Separator { Cube { } }"));
    EXPECT_NE(judgeSceneFile(name).refusal.find("a word or name of 32768 bytes or more"), std::string::npos);
}

// A text scene naming the image, and the same scene in binary; the image
// file is written after the binary scene, which the library reads to write.
std::vector<std::string> scenesNaming(const TempDir& dir, const std::string& image)
{
    const std::string text =
        inventorFile("Separator { Texture2 { filename \"" + image + "\" } " + std::string(kTriangle) + " }");
    return {dir.write("text.iv", text), dir.write("binary.iv", binaryScene(text))};
}

TEST(SceneLoadIsolation, ImagesCutShortBeforeTheirDataAreRefusedInTextAndBinaryScenes)
{
    initInventorLibrary();
    const Png png = smallPng();
    struct Cut {
        const char* name;
        size_t bytes;
        bool refused;
    };
    const size_t gamma = png.starts[1], text = png.starts[2], size = png.starts[3], data = png.imageData();
    const std::vector<Cut> cuts = {
        {"whole image", png.bytes.size(), false},
        {"cut inside its header chunk", 20, true},
        {"cut at the start of the gamma chunk's data", gamma + 8, true},
        {"cut inside the text chunk's data", text + 20, true},
        {"cut before the text chunk's checksum", size - 4, true},
        {"cut inside the pixel size chunk's header", size + 3, true},
        {"cut inside the image data", data + 20, false},
        {"empty file", 0, false},
    };
    for (const Cut& cut : cuts) {
        TempDir dir;
        const std::vector<std::string> scenes = scenesNaming(dir, "image.png");
        dir.write("image.png", png.bytes.substr(0, cut.bytes));
        for (const std::string& scene : scenes) {
            SCOPED_TRACE(std::string(cut.name) + " in " + scene);
            const Load load = loadInChild(scene, dir);
            if (!cut.refused) {
                // A damaged image is the decoder's to report; the scene loads.
                EXPECT_TRUE(load.result.exitedWith(0)) << load.result.how << "\n" << load.errors;
                continue;
            }
            EXPECT_TRUE(load.result.exitedWith(1)) << load.result.how << "\n" << load.errors;
            EXPECT_NE(load.errors.find(scene + ": image \""), std::string::npos) << load.errors;
            EXPECT_NE(load.errors.find("image.png\" is cut short"), std::string::npos) << load.errors;
        }
    }
}

TEST(SceneLoadIsolation, SlowFaultsOfBinaryFilesAreRefused)
{
    initInventorLibrary();
    const std::string scene = inventorFile(std::string("Separator { ") + kTriangle + " }");
    struct Row {
        const char* name;
        std::function<std::string(const TempDir&)> write;
        // Empty: loads. Else the reasons a refusal may give, any one of them:
        // where the child's memory and the machine leave more than one sound
        // way to refuse the file, the row names each.
        std::vector<const char*> refusals;
    };
    const std::vector<Row> rows = {
        {"intact binary file", [&](const TempDir& d) { return d.write("ok.iv", binaryScene(scene)); }, {}},
        {"binary file including a FIFO",
         [&](const TempDir& d) {
             const std::string bytes =
                 binaryScene(inventorFile(std::string("Separator { ") + kTriangle + " File { name \"pipe.iv\" } }"));
             mkfifo((d.path() / "pipe.iv").c_str(), 0600);
             return d.write("fifo.iv", bytes);
         },
         {"the library's reader stopped reading it"}},
        {"binary file including /dev/zero",
         [&](const TempDir& d) {
             // Written under a name of the same length: reading it here would never end.
             std::string bytes = binaryScene(inventorFile(std::string("Separator { ") + kTriangle +
                                                          " File { name \"zero.none\" } }"));
             bytes.replace(bytes.find("zero.none"), 9, "/dev/zero");
             return d.write("zero.iv", bytes);
         },
         {"opened \"/dev/zero\""}},
        // The reader takes room for all the values a field claims before it
        // reads one. Where the child's address space cannot hold them, the
        // child's reader fails on it (it runs out of memory, or stops
        // reading); where it can (room not written to costs nothing), the
        // reader finds that the file ends before the values, and says so.
        // Which a machine takes depends on what the process already holds
        // and on the caps it runs under: both refuse the file.
        {"binary multi-value field claiming 2^31 - 1 values",
         [&](const TempDir& d) { return d.write("count.iv", withCount(binaryScene(scene), "point", 0x7FFFFFFF)); },
         {"the library's reader", "Couldn't read value for field \"point\""}},
        {"binary multi-value field claiming 2^28 values",
         [&](const TempDir& d) { return d.write("count.iv", withCount(binaryScene(scene), "coordIndex", 1u << 28)); },
         {"the library's reader", "Couldn't read value for field \"coordIndex\""}},
        {"binary file naming a GIF of 16385 x 30000 pixels",
         [&](const TempDir& d) {
             const std::vector<std::string> files = scenesNaming(d, "huge.gif");
             d.write("huge.gif", std::string("GIF89a") + le16(16385) + le16(30000) + std::string(3, '\0') + ";");
             return files[1];
         },
         {"huge.gif\" claims 16385 x 30000 pixels"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string file = row.write(dir);
        ASSERT_FALSE(file.empty());
        const Load load = loadInChild(file, dir);
        if (row.refusals.empty()) {
            EXPECT_TRUE(load.result.exitedWith(0)) << load.result.how << "\n" << load.errors;
            continue;
        }
        EXPECT_TRUE(load.result.exitedWith(1)) << load.result.how << "\n" << load.errors;
        EXPECT_NE(load.errors.find(file + ": "), std::string::npos) << load.errors;
        const bool givesAReason = std::any_of(row.refusals.begin(), row.refusals.end(), [&](const char* reason) {
            return load.errors.find(reason) != std::string::npos;
        });
        EXPECT_TRUE(givesAReason) << load.errors;
    }
}

TEST(SceneLoadIsolation, AChildLoadThatThrowsIsRefusedForItsExceptionNotForAnExitStatus)
{
    TempDir dir;
    const std::string file = dir.write("scene.iv", inventorFile(kTriangle));
    struct Row {
        const char* name;
        std::function<bool()> load;
        std::string fault;  // what the refusal begins with; empty: none (loaded or refused by the load itself)
    };
    const std::vector<Row> rows = {
        {"a library error while reading", []() -> bool { throw std::runtime_error("read"); },
         "the library's reader failed on it with an exception"},
        {"something that is no exception class while reading", []() -> bool { throw 7; },
         "the library's reader failed on it with an exception"},
        {"a library error after the read",
         []() -> bool {
             noteChildReadDone();
             throw std::logic_error("traversal");
         },
         "its load failed on it with an exception after the library read it"},
        {"memory running out while reading", []() -> bool { throw std::bad_alloc(); },
         "the library's reader ran out of memory on it (more than "},
        {"a load that refuses the file itself", [] { return false; }, ""},
        {"a load that succeeds", [] { return true; }, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string fault = childLoadFault(file, row.load);
        if (row.fault.empty()) {
            EXPECT_EQ(fault, "");
            continue;
        }
        EXPECT_EQ(fault.rfind(row.fault, 0), 0u) << fault;
        EXPECT_EQ(fault.find("exit status"), std::string::npos) << fault;
    }
}

}  // namespace
