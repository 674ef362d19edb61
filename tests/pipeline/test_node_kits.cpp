// Scenes built of node kits, draggers and manipulators: they read, their
// parts' transforms and materials reach the triangles, and the load's graph
// edits and checks pass over them.

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <Inventor/misc/SoChildList.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoGroup.h>
#include <Inventor/nodes/SoLight.h>

#include "PipelineTestSupport.h"
#include "core/CompactMesh.h"
#include "core/Mesh.h"
#include "scene/SceneTriangleOctree.h"
#include "tests/pipeline/test_scene_load_support.h"

namespace {

using Colour = std::tuple<float, float, float>;

Colour diffuseOf(const SceneTriangleOctree& octree, const SceneTriangle& t)
{
    if (t.materialNumber < 1 || t.materialNumber > octree.numMaterials()) return {-1.0f, -1.0f, -1.0f};
    const float* d = octree.getMaterial(t.materialNumber - 1)->getDiffuse();
    return {d[0], d[1], d[2]};
}

// The triangles of one colour: how many and their box.
struct ColourPart {
    int triangles = 0;
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX};
    double hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
};

std::map<Colour, ColourPart> partsByColour(const SceneTriangleOctree& octree)
{
    std::map<Colour, ColourPart> parts;
    for (const SceneTriangle& t : scene_load_test::storedTriangles(octree, true)) {
        ColourPart& part = parts[diffuseOf(octree, t)];
        ++part.triangles;
        for (const Vec3d& p : {t.vertex0, t.vertex1, t.vertex2})
            for (int i = 0; i < 3; ++i) {
                part.lo[i] = std::min(part.lo[i], p[i]);
                part.hi[i] = std::max(part.hi[i], p[i]);
            }
    }
    return parts;
}

void expectBox(const ColourPart& part, const double lo[3], const double hi[3])
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(part.lo[i], lo[i], 1e-6) << "axis " << i;
        EXPECT_NEAR(part.hi[i], hi[i], 1e-6) << "axis " << i;
    }
}

}  // namespace

TEST(NodeKits, RobotOfKitsLoadsWithItsPartsTransformsAndMaterials)
{
    pipeline_test::TraceCapture trace;
    RefPointer<MorvendixScene> scene = pipeline_test::loadFixture("kit_robot.iv");
    ASSERT_TRUE(scene) << trace.text();
    EXPECT_EQ(scene->myNumTriangles, 72);
    const double lo[3] = {-2, -3.5, -0.5}, hi[3] = {2, 3, 0.5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(scene->myTriangleMin[i], lo[i]);
        EXPECT_EQ(scene->myTriangleMax[i], hi[i]);
        EXPECT_EQ(scene->myModelOrigin[i], lo[i]);
        EXPECT_EQ(scene->myModelSize[i], hi[i] - lo[i]);
    }
    RefPointer<Mesh> mesh = scene->getOriginalMesh();
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->myTriangles.size(), 72u);
    // 48 corners; the arms share the torso's top corners.
    EXPECT_EQ(mesh->myVertices.size(), 44u);

    // The body kit's colour reaches the torso and the arm kit below it that
    // sets none; every other part keeps its own.
    const std::map<Colour, ColourPart> parts = partsByColour(*scene->myTriangleOctree);
    ASSERT_EQ(parts.size(), 4u);
    const Colour body{0.2f, 0.3f, 0.8f}, head{0.9f, 0.8f, 0.1f}, rightArm{0.1f, 0.7f, 0.2f}, legs{0.3f, 0.3f, 0.3f};
    ASSERT_EQ(parts.count(body) + parts.count(head) + parts.count(rightArm) + parts.count(legs), 4u);
    EXPECT_EQ(parts.at(body).triangles, 24);
    EXPECT_EQ(parts.at(head).triangles, 12);
    EXPECT_EQ(parts.at(rightArm).triangles, 12);
    EXPECT_EQ(parts.at(legs).triangles, 24);
    const double bodyLo[3] = {-2, -1.5, -0.5}, bodyHi[3] = {1, 1.5, 0.5};
    const double headLo[3] = {-0.5, 1.5, -0.5}, headHi[3] = {0.5, 3, 0.5};
    const double armLo[3] = {1, -0.5, -0.5}, armHi[3] = {2, 1.5, 0.5};
    const double legsLo[3] = {-0.9, -3.5, -0.4}, legsHi[3] = {0.9, -1.5, 0.4};
    expectBox(parts.at(body), bodyLo, bodyHi);
    expectBox(parts.at(head), headLo, headHi);
    expectBox(parts.at(rightArm), armLo, armHi);
    expectBox(parts.at(legs), legsLo, legsHi);

    // The stages run on it like on any other model.
    pipeline_test::RunSettings settings;
    settings.textureQuality = 1;
    ASSERT_TRUE(runStages(*scene, settings).completed);
    EXPECT_GT(scene->getOutputMesh()->myTriangles.size(), 100u);
}

// One row per kind of kit, dragger and manipulator: the file reads and the
// marked box (a colour no dragger uses) arrives whole, moved by what holds it.
TEST(NodeKits, EveryKitAndManipulatorKindReads)
{
    struct Case {
        const char* name;
        const char* body;
        double lo[3], hi[3];
    };
    // The marked unit box; each row places it.
    const std::string box = "Material { diffuseColor 0.5 0.25 0.125 } Cube { width 1 height 1 depth 1 }";
    const std::string kitBox =
        "appearance AppearanceKit { material Material { diffuseColor 0.5 0.25 0.125 } }"
        " shape Cube { width 1 height 1 depth 1 }";
    const Case cases[] = {
        {"shape kit", "ShapeKit { transform Transform { translation 1 0 0 } @K }", {0.5, -0.5, -0.5}, {1.5, 0.5, 0.5}},
        {"separator kit",
         "SeparatorKit { transform Transform { translation 0 2 0 } childList NodeKitListPart {"
         " containerTypeName \"Separator\" childTypeNames \"ShapeKit\" containerNode Separator { ShapeKit { @K } } } }",
         {-0.5, 1.5, -0.5},
         {0.5, 2.5, 0.5}},
        {"wrapper kit", "WrapperKit { transform Transform { translation 0 0 3 } contents Separator { @B } }",
         {-0.5, -0.5, 2.5},
         {0.5, 0.5, 3.5}},
        {"scene kit with camera and light kits",
         "SceneKit { cameraList NodeKitListPart { containerTypeName \"Switch\" childTypeNames \"CameraKit\""
         " containerNode Switch { whichChild 0 CameraKit { camera PerspectiveCamera { position 0 0 5 } } } }"
         " lightList NodeKitListPart { childTypeNames \"LightKit\" containerNode Group {"
         " LightKit { light DirectionalLight { } } } }"
         " childList NodeKitListPart { childTypeNames \"ShapeKit\" containerNode Group { ShapeKit {"
         " transform Transform { translation -1 0 0 } @K } } } }",
         {-1.5, -0.5, -0.5},
         {-0.5, 0.5, 0.5}},
        {"trackball manipulator", "TrackballManip { translation 2 0 0 } @B", {1.5, -0.5, -0.5}, {2.5, 0.5, 0.5}},
        {"transformer manipulator", "TransformerManip { translation 0 -2 0 } @B", {-0.5, -2.5, -0.5},
         {0.5, -1.5, 0.5}},
        {"handle box manipulator", "HandleBoxManip { scaleFactor 2 2 2 } Translation { translation 5 0 0 } @B",
         {9, -1, -1},
         {11, 1, 1}},
        {"dragger beside the model", "Translate1Dragger { translation 4 0 0 } @B", {-0.5, -0.5, -0.5},
         {0.5, 0.5, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = c.body;
        for (auto [mark, text] : {std::pair{std::string("@K"), kitBox}, std::pair{std::string("@B"), box}})
            if (size_t at = body.find(mark); at != std::string::npos) body.replace(at, mark.size(), text);
        scene_load_test::TempDir dir;
        const std::string file = dir.write("kits.iv", scene_load_test::inventorFile("Separator { " + body + " }"));
        pipeline_test::TraceCapture trace;
        RefPointer<MorvendixScene> scene = pipeline_test::loadScene(file);
        ASSERT_TRUE(scene) << trace.text();
        const std::map<Colour, ColourPart> parts = partsByColour(*scene->myTriangleOctree);
        const auto marked = parts.find(Colour{0.5f, 0.25f, 0.125f});
        ASSERT_NE(marked, parts.end());
        EXPECT_EQ(marked->second.triangles, 12);
        expectBox(marked->second, c.lo, c.hi);
        // Only the model: a manipulator's or dragger's handles are not part of it.
        EXPECT_EQ(scene_load_test::storedTriangles(*scene->myTriangleOctree, true).size(), 12u);
        ASSERT_TRUE(scene->getOriginalMesh());
        EXPECT_EQ(scene->getOriginalMesh()->numValidTriangles(), 12);
    }
}

// The check of shapes' coordinates after reading reaches into kits: the
// same kit loads with an index in range and is refused with one past the end.
TEST(NodeKits, ShapeReadingPastItsCoordinatesInAKitIsRefused)
{
    for (const int last : {2, 7}) {
        SCOPED_TRACE(last);
        scene_load_test::TempDir dir;
        const std::string file = dir.write(
            "kit.iv", scene_load_test::inventorFile(
                          "Separator { ShapeKit { coordinate3 Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }"
                          " shape IndexedFaceSet { coordIndex [ 0, 1, " +
                          std::to_string(last) + ", -1 ] } } }"));
        pipeline_test::TraceCapture trace;
        EXPECT_EQ(bool(pipeline_test::loadScene(file)), last == 2);
    }
}

// Cameras and lights held by kits leave the graph like loose ones: a scene
// kit's camera would replace the viewer's camera and the model would not be
// seen. Kits are walked through their hidden children here.
TEST(NodeKits, CamerasAndLightsOfKitsAreRemovedWhileTheModelStays)
{
    scene_load_test::TempDir dir;
    const std::string file = dir.write(
        "scenekit.iv",
        scene_load_test::inventorFile(
            "Separator { SceneKit { cameraList NodeKitListPart { containerTypeName \"Switch\" childTypeNames"
            " \"CameraKit\" containerNode Switch { whichChild 0 CameraKit { camera PerspectiveCamera {"
            " position 0 0 50 } } } } lightList NodeKitListPart { childTypeNames \"LightKit\" containerNode Group {"
            " LightKit { light PointLight { } } } } childList NodeKitListPart { childTypeNames \"ShapeKit\""
            " containerNode Group { ShapeKit { shape Cube { } } } } }"
            " PerspectiveCamera { } DirectionalLight { } }"));
    pipeline_test::TraceCapture trace;
    RefPointer<MorvendixScene> scene = pipeline_test::loadScene(file);
    ASSERT_TRUE(scene) << trace.text();
    int cameras = 0, lights = 0, cubes = 0;
    std::vector<SoNode*> pending{scene->myRenderRoot};
    while (!pending.empty()) {
        SoNode* node = pending.back();
        pending.pop_back();
        cameras += node->isOfType(SoCamera::getClassTypeId());
        lights += node->isOfType(SoLight::getClassTypeId()) && static_cast<SoLight*>(node)->on.getValue();
        cubes += node->isOfType(SoCube::getClassTypeId());
        if (const SoChildList* children = node->getChildren())
            for (int i = 0; i < children->getLength(); ++i) pending.push_back((*children)[i]);
    }
    EXPECT_EQ(cameras, 0);
    EXPECT_EQ(lights, 0);
    EXPECT_EQ(cubes, 1);
    EXPECT_EQ(scene_load_test::storedTriangles(*scene->myTriangleOctree, true).size(), 12u);
}
