// The walks over a whole scene graph ahead of its traversals: nodes that
// traverse their children several times (arrays, multiple copies) or only
// one of them (switches) are counted as the library's traversal goes, text
// is counted by its characters, and fields declared on built-in nodes
// (which the library adds to the class's shared field table) neither crash
// the walks nor the library's own child lists. Loads that could crash run in
// a child.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoShape.h>

#include "core/RefPointer.h"
#include "pipeline/MorvendixScene.h"
#include "intake/ClassFieldTables.h"
#include "intake/InventorLibrary.h"
#include "intake/SceneGraphCycleCheck.h"
#include "tests/pipeline/test_child_process.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace child_process_test;
using namespace scene_load_test;

namespace {

// Reads an Inventor text; the class tables a field declaration grew are put
// back at once, as the load does.
SoSeparator* readText(const std::string& text)
{
    initInventorLibrary();
    SoInput input;
    input.setBuffer(text.data(), text.size());
    SoSeparator* root = SoDB::readAll(&input);
    restoreClassFieldTables();
    if (root) root->ref();
    return root;
}

std::string identity(float x) { return "1 0 0 0 0 1 0 0 0 0 1 0 " + std::to_string(x) + " 0 0 1"; }

// Arrays in arrays, each level four copies of the one below.
std::string fourfoldChain(const std::string& leaf, int levels)
{
    std::string body = "Separator { " + leaf + " }";
    for (int i = 0; i < levels; ++i) body = "Array { numElements1 2 numElements2 2 " + body + " }";
    return body;
}

// The triangles counted ahead are never fewer than the library makes, and as
// many where the count is exact.
TEST(GraphWalksTest, NodesThatRepeatOrChooseTheirChildrenAreCountedAsTraversed)
{
    struct Case {
        const char* name;
        std::string body;
        bool exact;
    };
    const Case cases[] = {
        {"Array", "Array { numElements1 2 numElements2 3 numElements3 1 Cube { } }", true},
        {"EmptyArray", "Cube { } Array { numElements1 0 Cube { } }", true},
        {"SharedArrays", "DEF a Array { numElements1 2 Cube { } } Array { numElements1 2 numElements2 2 USE a }",
         true},
        {"MultipleCopy",
         "MultipleCopy { matrix [ " + identity(0) + ", " + identity(2) + ", " + identity(4) + " ] Cube { } }", true},
        {"SwitchOfOneChild", "Switch { whichChild 1 Sphere { } Cube { } }", true},
        {"SwitchOfAll", "Switch { whichChild -3 Cube { } Cube { } }", true},
        {"SwitchOfNone", "Cube { } Switch { Sphere { } }", true},
        {"VrmlSwitch",
         "VRMLSwitch { whichChoice 1 choice [ VRMLShape { geometry VRMLSphere { } } VRMLShape { geometry VRMLBox { } } ] }",
         true},
        // A blinker shows no child until its timer runs; each one counts.
        {"Blinker", "Cube { } Blinker { Cube { } Cube { } }", false},
        {"VrmlGroups", "VRMLTransform { children [ VRMLGroup { children [ VRMLShape { geometry VRMLBox { } } ] } ] }", true},
        {"Kits", "DEF k ShapeKit { shape Cube { } } Separator { USE k } SeparatorKit { } ShapeKit { }", true},
        {"Text", "Array { numElements1 3 Text3 { string [ \"ab\", \"c\" ] parts ALL } }", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoSeparator* root = readText(inventorFile(c.body));
        ASSERT_NE(root, nullptr);
        const uint64_t library = libraryTriangles(root);
        ASSERT_GT(library, 0u);
        EXPECT_NE(findSceneGraphCycle(root, library - 1), "");
        if (c.exact) {
            EXPECT_EQ(findSceneGraphCycle(root, library), "");
        }
        root->unref();
    }
}

TEST(GraphWalksTest, RepeatedCopiesBeyondTheLimitsAreRefused)
{
    struct Case {
        const char* name;
        std::string body;
        uint64_t maxTriangles;
        const char* fault;
    };
    const Case cases[] = {
        // 4^8 spheres of 450 triangles at the default complexity.
        {"SpheresThroughArrays", fourfoldChain("Sphere { }", 8), kMaxLoadedTriangles / 4,
         "a traversal of the scene graph would make up to 29491200 triangles, more than the 16777216 this "
         "process's memory holds (512 bytes each)"},
        {"TextThroughArrays", fourfoldChain("Text3 { string \"x\" parts ALL }", 9), kMaxLoadedTriangles,
         "a traversal of the scene graph would make up to 536870912 triangles, more than the 67108864 a load "
         "takes"},
        // A face over the rest of the coordinates, counted against the
        // longest coordinate list: 4^8 faces of 7 points.
        {"RestOfTheCoordinatesThroughArrays",
         fourfoldChain("Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0, 0 2 0, 1 2 0, 2 2 0 ] } FaceSet { }", 8),
         65536 * 5 - 1,
         "a traversal of the scene graph would make up to 327680 triangles, more than the 327679 this process's "
         "memory holds (512 bytes each)"},
        // 4^10 faces of one triangle each: few triangles, but more shapes
        // than the traversals pass in seconds.
        {"ShapesThroughArrays",
         fourfoldChain("Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] } FaceSet { numVertices 3 }", 10),
         kMaxLoadedTriangles, "a traversal of the scene graph would meet 1048576 shapes, more than 524288"},
        {"MultipleCopiesOfArrays",
         "DEF a Array { numElements1 1000 numElements2 100 Cube { } } MultipleCopy { matrix [ " + identity(0) +
             ", " + identity(1) + " ] USE a }",
         3599999,
         "a traversal of the scene graph would make up to 3600000 triangles, more than the 3599999 this "
         "process's memory holds (512 bytes each)"},
        {"ArrayOfTheMostElements",
         "Array { numElements1 32767 numElements2 32767 numElements3 32767 Cube { } }",
         kMaxLoadedTriangles, "a traversal of the scene graph would meet 35181150961663 shapes, more than 524288"},
        {"VisitsThroughArrays",
         "Array { numElements1 1000 numElements2 1000 numElements3 1000 Separator { Info { } } }",
         kMaxLoadedTriangles, "a traversal of the scene graph would visit 2000000003 nodes, more than 2097152"},
        // A visit costs the load's passes microseconds whatever the node: a
        // wide graph of empty nodes is refused at a bound that loads in seconds.
        // 2 + (1 + 2047 * 1024) + (1 + 1019) + 1 visits, with the two groups above.
        {"VisitsAtTheBound",
         "Array { numElements1 2047 numElements2 1024 Info { } } Array { numElements1 1019 Info { } } Info { }",
         kMaxLoadedTriangles, ""},
        {"VisitsPastTheBound",
         "Array { numElements1 2047 numElements2 1024 Info { } } Array { numElements1 1019 Info { } } Info { } "
         "Info { }",
         kMaxLoadedTriangles, "a traversal of the scene graph would visit 2097153 nodes, more than 2097152"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoSeparator* root = readText(inventorFile(c.body));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(findSceneGraphCycle(root, c.maxTriangles), c.fault);
        root->unref();
    }
}

// Loads the file in a child without a display; returns the child's result
// (exit 0: loaded), its standard error, and the triangles the load holds and
// the library's traversal makes.
ChildResult loadInChild(const std::string& file, std::string* errors, uint64_t* loaded, uint64_t* library)
{
    TempDir dir;
    const std::string errorFile = (dir.path() / "stderr.txt").string();
    const std::string countFile = (dir.path() / "count.txt").string();
    ChildLimits limits;
    limits.stderrPath = errorFile;
    limits.memoryKb = 4L * 1024 * 1024;
    const ChildResult result = runInChild(
        [&] {
            unsetenv("DISPLAY");
            initInventorLibrary();
            RefPointer<MorvendixScene> scene = new MorvendixScene;
            if (!scene->readInventorScene(file)) return 1;
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            SoSeparator* root = readText(text.str());
            if (!root) return 2;
            std::ofstream(countFile) << scene->myNumTriangles << " " << libraryTriangles(root) << "\n";
            root->unref();
            return 0;
        },
        limits);
    std::ifstream text(errorFile);
    std::stringstream content;
    content << text.rdbuf();
    *errors = content.str();
    std::ifstream(countFile) >> *loaded >> *library;
    return result;
}

// Every instance of the class, not only the one declaring the field, and
// the walks after the read and the library's own child lists of VRML97
// shapes and kits read the class's table.
TEST(GraphWalksTest, FieldsDeclaredOnBuiltInNodesAreIgnoredAndTheFileLoads)
{
    struct Case {
        const char* name;
        std::string body;
        uint64_t triangles;
    };
    const Case cases[] = {
        {"Separator",
         "DEF a Separator { Cube { } } DEF b Separator { fields [ SFFloat f ] f 1 USE a USE a } Separator { Cube { } }",
         48},
        {"NodeField", "Separator { fields [ SFNode n ] n Cube { } Cube { } } Separator { Cube { } }", 24},
        {"VrmlShape",
         "VRMLShape { geometry VRMLBox { } } VRMLShape { fields [ SFFloat f ] f 1 geometry VRMLBox { } }"
         " VRMLShape { geometry VRMLBox { } }",
         36},
        // A shape kit's shape is a cube unless given.
        {"Kit", "ShapeKit { shape Cube { } } ShapeKit { fields [ SFFloat f ] f 1 shape Cube { } } ShapeKit { }", 36},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = (dir.path() / (std::string(c.name) + ".iv")).string();
        std::ofstream(file) << inventorFile(c.body);
        std::string errors;
        uint64_t loaded = 0, library = 1;
        const ChildResult result = loadInChild(file, &errors, &loaded, &library);
        ASSERT_NE(result.kind, ChildResult::Kind::NotStarted) << result.how;
        EXPECT_TRUE(result.exitedWith(0)) << result.how << "\n" << errors;
        EXPECT_EQ(library, c.triangles);
        EXPECT_EQ(loaded, library);
    }
}

TEST(GraphWalksTest, GrownClassTablesAreNamedAndPutBack)
{
    const ChildResult result = runInChild(
        [] {
            initInventorLibrary();
            const std::string text = inventorFile(
                "Separator { fields [ SFFloat f, SFNode n ] f 1 } VRMLShape { fields [ SFInt32 i ] i 2 }"
                " Cube { fields [ SFFloat width ] width 3 }");
            SoInput input;
            input.setBuffer(text.data(), text.size());
            SoSeparator* root = SoDB::readAll(&input);
            if (!root) return 2;
            root->ref();
            // A field of the class's own (a cube's width) adds nothing.
            if (restoreClassFieldTables() != std::vector<std::string>{"Separator", "VRMLShape"}) return 3;
            if (!restoreClassFieldTables().empty()) return 4;
            if (findSceneGraphCycle(root) != "") return 5;
            root->unref();
            return 0;
        },
        ChildLimits{});
    EXPECT_TRUE(result.exitedWith(0)) << result.how;
}

}  // namespace
