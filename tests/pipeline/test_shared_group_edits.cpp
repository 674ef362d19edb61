// Lights, cameras, draggers and manipulators inside groups used more than
// once: loading takes them out of every use and keeps every use of the
// group.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoLight.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/draggers/SoDragger.h>
#include <Inventor/manips/SoTransformManip.h>

#include "pipeline/MorvendixScene.h"
#include "scene/SceneTriangleOctree.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace scene_load_test;

namespace {

struct Case {
    const char* name;
    const char* body;
    int triangles;
    // Expected x extent of the loaded triangles. Each default cube spans -1 to 1, so a group drawn
    // again after a translation of 3 gives -1 to 4.
    double minX, maxX;  // of the loaded triangles
};

// Each row wraps one group in DEF and draws it again with USE after a Translation. Triangles count
// 12 per cube drawn, so two uses give 24.
const std::vector<Case>& cases()
{
    // The nested row draws H twice inside G, at 0 and 3, then G again at 6. That gives four cubes,
    // 48 triangles, and a right edge of 6+3+1 = 10.
    static const std::vector<Case> table = {
        {"a point light", "DEF G Separator { PointLight {} Cube {} } Translation { translation 3 0 0 } USE G", 24, -1,
         4},
        {"a directional light",
         "DEF G Separator { DirectionalLight {} Cube {} } Translation { translation 3 0 0 } USE G", 24, -1, 4},
        {"a spot light", "DEF G Separator { SpotLight {} Cube {} } Translation { translation 3 0 0 } USE G", 24, -1,
         4},
        {"a camera", "DEF G Separator { PerspectiveCamera {} Cube {} } Translation { translation 3 0 0 } USE G", 24,
         -1, 4},
        {"a camera and a light in a plain group",
         "DEF G Group { OrthographicCamera {} Cube {} PointLight {} } Translation { translation 3 0 0 } USE G", 24,
         -1, 4},
        {"a group used three times",
         "DEF G Separator { PointLight {} Cube {} } Translation { translation 3 0 0 } USE G "
         "Translation { translation 3 0 0 } USE G",
         36, -1, 7},
        {"nested shared groups",
         "DEF G Separator { DEF H Separator { SpotLight {} Cube {} PerspectiveCamera {} } "
         "Translation { translation 3 0 0 } USE H } Translation { translation 6 0 0 } USE G",
         48, -1, 10},
        {"a shared light in two shared groups and the root",
         "DEF L DirectionalLight {} DEF G Separator { USE L Cube {} } Translation { translation 3 0 0 } "
         "DEF H Separator { USE L USE G } Translation { translation 3 0 0 } USE H USE G",
         48, -1, 7},
        {"lights under a switch in a shared group",
         "DEF G Separator { Switch { whichChild -3 PointLight {} OrthographicCamera {} } Cube {} } "
         "Translation { translation 3 0 0 } USE G",
         24, -1, 4},
        {"a dragger", "DEF G Separator { Translate1Dragger {} Cube {} } Translation { translation 3 0 0 } USE G", 24,
         -1, 4},
        {"a manipulator",
         "DEF G Separator { TransformManip { translation 1 0 0 } Cube {} } Translation { translation 3 0 0 } USE G",
         24, 0, 5},
        {"a light manipulator",
         "DEF G Separator { PointLightManip {} Cube {} } Translation { translation 3 0 0 } USE G", 24, -1, 4},
    };
    return table;
}

// Each test loads from a file written into its own temporary directory, myDir.
class SharedGroupEditsTest : public ::testing::TestWithParam<size_t> {
protected:
    static void SetUpTestSuite() { initInventorLibrary(); }
    TempDir myDir;
};

TEST_P(SharedGroupEditsTest, EveryUseOfTheGroupStaysWithoutTheNodes)
{
    const Case& c = cases()[GetParam()];
    SCOPED_TRACE(c.name);
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    // The row's body is wrapped in one outer Separator before it is written and read.
    ASSERT_TRUE(scene->readInventorScene(myDir.write("shared.iv", inventorFile(std::string("Separator { ") +
                                                                                c.body + " }"))));
    EXPECT_EQ(scene->myNumTriangles, c.triangles);
    double minX = 1e300, maxX = -1e300;
    // Scans every vertex stored in the octree, so the extent is measured on what was actually
    // kept.
    for (const SceneTriangle& t : storedTriangles(*scene->myTriangleOctree))
        for (const Vec3d& v : {t.vertex0, t.vertex1, t.vertex2}) {
            minX = std::min(minX, v.x);
            maxX = std::max(maxX, v.x);
        }
    // In the manipulator row, the TransformManip's translation of 1 still shifts both cubes. That
    // gives 0 to 2 and 3 to 5, even though the manip node itself must be gone.
    EXPECT_DOUBLE_EQ(minX, c.minX);
    EXPECT_DOUBLE_EQ(maxX, c.maxX);
    // The box the grid is laid around spans the model alone.
    EXPECT_DOUBLE_EQ(scene->myTriangleMin[0], c.minX);
    EXPECT_DOUBLE_EQ(scene->myTriangleMax[0], c.maxX);
    // A default cube is 2 high about the origin, so the top of the box is 1 for every row.
    EXPECT_DOUBLE_EQ(scene->myTriangleMax[1], 1.0);
    SoNode* root = scene->mySceneRoot;
    // These counts run after loading, so any light, camera, dragger or manip still reachable
    // through a shared group would show up here.
    EXPECT_EQ(countNodes(root, SoLight::getClassTypeId()), 0);
    EXPECT_EQ(countNodes(root, SoCamera::getClassTypeId()), 0);
    EXPECT_EQ(countNodes(root, SoDragger::getClassTypeId()), 0);
    EXPECT_EQ(countNodes(root, SoTransformManip::getClassTypeId()), 0);
}

// Makes one test instance per table row; the upper bound of Range is exclusive.
INSTANTIATE_TEST_SUITE_P(Nodes, SharedGroupEditsTest, ::testing::Range(size_t(0), cases().size()));

// Both uses of a light in one group go, and the group's other children stay.
TEST_F(SharedGroupEditsTest, LightUsedTwiceInOneGroupLeavesTheShapes)
{
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    // L is a single node drawn twice. Both cubes sit at the origin, giving 24 triangles, and only
    // the two cubes remain as children of the root.
    ASSERT_TRUE(scene->readInventorScene(
        myDir.write("twice.iv", inventorFile("Separator { DEF L PointLight {} Cube {} USE L Cube {} }"))));
    EXPECT_EQ(scene->myNumTriangles, 24);
    EXPECT_EQ(countNodes(scene->mySceneRoot, SoLight::getClassTypeId()), 0);
    // The library reads the file's one separator as the root.
    EXPECT_EQ(scene->mySceneRoot->getNumChildren(), 2);
}

}  // namespace
