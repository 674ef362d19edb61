// The per-triangle feed: world-space records, normals, materials, textures,
// the welded original mesh and the edge finder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <Inventor/SbImage.h>
#include <Inventor/nodes/SoTexture2.h>

#include "core/CompactMesh.h"
#include "core/Mesh.h"
#include "pipeline/MorvendixScene.h"
#include "pipeline/StageResultTypes.h"
#include "scene/OctreeEdgeFinder.h"
#include "scene/SceneTexture.h"
#include "scene/SceneTriangleOctree.h"
#include "tests/pipeline/test_scene_load_support.h"

using namespace scene_load_test;

namespace {

// Unit normal by the right-hand rule over the vertex order. For the triangle of triangleUnder, the
// edges (0,0,1) and (-4,3,0) cross to (-3,-4,0), which normalizes to (-0.6,-0.8,0). That is the
// opposite of the given normal (0.6,0.8,0), which is why the tests compare the two with fabs of
// their dot product.
Vec3d faceNormal(const SceneTriangle& t)
{
    Vec3d n = (t.vertex1 - t.vertex0).cross(t.vertex2 - t.vertex0);
    n.normalize();
    return n;
}

// The library is initialised once for the whole suite, and each test gets its own temporary folder
// into which its scene file is written.
class TriangleFeedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initInventorLibrary(); }

    // Writes the body, wrapped by inventorFile, as scene.iv and reads it through the real load. A
    // failed read is only a non-fatal expectation, so the scene is returned either way and later
    // assertions on its contents report the failure.
    RefPointer<MorvendixScene> load(const std::string& body)
    {
        RefPointer<MorvendixScene> scene = new MorvendixScene;
        EXPECT_TRUE(scene->readInventorScene(myDir.write("scene.iv", inventorFile(body))));
        return scene;
    }
    TempDir myDir;
};

// One triangle with the given vertex normal under a transform.
std::string triangleUnder(const std::string& transform)
{
    // The transform sits inside the Separator ahead of the normal and the coordinates, so it
    // applies to both. The Separator keeps it from leaking into a second triangle appended after
    // this one. The given normal (0.6,0.8,0) is perpendicular to both edges: with (-4,3,0) the dot
    // is -2.4+2.4 = 0.
    return "Separator { " + transform +
           " Normal { vector [ 0.6 0.8 0 ] } NormalBinding { value OVERALL }"
           " Coordinate3 { point [ 0 0 0, 0 0 1, -4 3 0 ] } IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] } }";
}

TEST_F(TriangleFeedTest, NormalsFollowTheSurfaceUnderNonUniformScale)
{
    // The vertex normal is perpendicular to the triangle; a non-uniform scale
    // must keep it perpendicular (the inverse transpose, not the matrix itself).
    struct Case {
        const char* transform;
    } cases[] = {{""}, {"Scale { scaleFactor 1 4 1 }"}, {"Scale { scaleFactor 3 0.5 2 }"},
                 {"Rotation { rotation 1 2 3 0.7 } Scale { scaleFactor 2 5 1 }"},
                 {"Scale { scaleFactor -1 1 1 }"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transform);
        // Worked case for Scale 1 4 1: the edge (-4,3,0) becomes (-4,12,0), and the inverse
        // transpose turns the normal into a multiple of (0.6, 0.8/4, 0) = (0.6,0.2,0). Its dot
        // with the edge is -2.4+2.4 = 0, whereas the plain matrix would give (0.6,3.2,0), which is
        // not perpendicular.
        RefPointer<MorvendixScene> scene = load(triangleUnder(c.transform));
        std::vector<SceneTriangle> triangles = storedTriangles(*scene->myTriangleOctree);
        ASSERT_EQ(triangles.size(), 1u);
        const SceneTriangle& t = triangles[0];
        EXPECT_NEAR(t.normal.length(), 1.0, 1e-6);
        const Vec3d geometric = faceNormal(t);
        // Same line as the surface normal; the side follows the given normal.
        EXPECT_NEAR(std::fabs(t.normal.dot(geometric)), 1.0, 1e-5);
        Vec3d turnedEdge = t.vertex1 - t.vertex0;  // (0, 0, 1) in object space, perpendicular too
        EXPECT_NEAR(t.normal.dot(turnedEdge), 0.0, 1e-5);
    }
}

TEST_F(TriangleFeedTest, ShapesUnderDifferentScalesEachTurnTheirNormalsByTheirOwnMatrix)
{
    // The same triangle under two stretches along different axes: each
    // normal must stay perpendicular to its own world triangle, so the
    // second shape cannot reuse the first matrix's normal transform.
    RefPointer<MorvendixScene> scene =
        load(triangleUnder("Scale { scaleFactor 1 4 1 }") + " " + triangleUnder("Scale { scaleFactor 3 0.5 2 }"));
    std::vector<SceneTriangle> triangles = storedTriangles(*scene->myTriangleOctree);
    ASSERT_EQ(triangles.size(), 2u);
    for (const SceneTriangle& t : triangles) {
        SCOPED_TRACE(t.vertex2.y);  // 12 under the first scale, 1.5 under the second
        EXPECT_NEAR(t.normal.length(), 1.0, 1e-6);
        EXPECT_NEAR(std::fabs(t.normal.dot(faceNormal(t))), 1.0, 1e-5);
        // vertex2 - vertex0 is the world image of the edge (-4,3,0). Under 3 0.5 2 it is
        // (-12,1.5,0), and the normal must be a multiple of (0.2,1.6,0), so only that shape's own
        // inverse transpose makes this dot 0.
        EXPECT_NEAR(t.normal.dot(t.vertex2 - t.vertex0), 0.0, 1e-5);
    }
}

TEST_F(TriangleFeedTest, MirroringKeepsNormalsPointingOutward)
{
    // The default cube spans -1..1, so each triangle's centroid lies on its face plane at distance
    // 1 from the origin. An outward unit normal gives a dot of 1 and an inward one gives -1, even
    // though the negative scale reverses the winding.
    RefPointer<MorvendixScene> scene = load("Separator { Scale { scaleFactor -1 1 1 } Cube { } }");
    for (const SceneTriangle& t : storedTriangles(*scene->myTriangleOctree)) {
        const Vec3d centre = (t.vertex0 + t.vertex1 + t.vertex2) * (1.0 / 3.0);
        EXPECT_GT(t.normal.dot(centre), 0.5);
    }
}

TEST_F(TriangleFeedTest, FlatteningScaleStillGivesTheFlatNormal)
{
    // A singular matrix: the cube collapses onto z = 0. Its top and bottom
    // faces keep (0, 0, 1) and (0, 0, -1); the squashed sides have none.
    RefPointer<MorvendixScene> scene = load("Separator { Scale { scaleFactor 1 1 0 } Cube { } }");
    // Six faces of two triangles each, all counted even though four faces collapse to zero area.
    ASSERT_EQ(scene->myNumTriangles, 12);
    int up = 0, down = 0;
    for (const SceneTriangle& t : storedTriangles(*scene->myTriangleOctree)) {
        // Exact comparison: the flat faces must come out exactly axis-aligned. The minimum of 2
        // reflects the two triangles on each of the top and bottom faces.
        if (t.normal == Vec3d(0, 0, 1)) ++up;
        if (t.normal == Vec3d(0, 0, -1)) ++down;
    }
    EXPECT_GE(up, 2);
    EXPECT_GE(down, 2);
}

TEST_F(TriangleFeedTest, TrianglesAreInWorldSpace)
{
    // The rotation by π/2 about z turns (1,0,0) into (0,1,0) and (0,1,0) into (-1,0,0), and the
    // translation then adds 10 to x. The stored vertices are therefore (10,0,0), (10,1,0) and
    // (9,0,0).
    RefPointer<MorvendixScene> scene = load(
        "Separator { Translation { translation 10 0 0 } Rotation { rotation 0 0 1 1.5707963 }"
        " Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] } IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] } }");
    std::vector<SceneTriangle> triangles = storedTriangles(*scene->myTriangleOctree);
    ASSERT_EQ(triangles.size(), 1u);
    EXPECT_NEAR(triangles[0].vertex0.x, 10.0, 1e-6);
    EXPECT_NEAR(triangles[0].vertex1.x, 10.0, 1e-6);
    EXPECT_NEAR(triangles[0].vertex1.y, 1.0, 1e-6);
    EXPECT_NEAR(triangles[0].vertex2.x, 9.0, 1e-6);
    EXPECT_NEAR(triangles[0].normal.z, 1.0, 1e-6);
    // Exact equality ties the load's running minimum to the stored vertex: the smallest x, 9,
    // comes from vertex2.
    EXPECT_EQ(scene->myTriangleMin[0], triangles[0].vertex2.x);
}

TEST_F(TriangleFeedTest, WeldedAwayTriangleStaysInTheOctreeOnly)
{
    TraceCapture trace;
    // Points 1 and 2 share a position, so the first triangle has identical vertices. It is still
    // counted and stored in the octree, but the welded mesh keeps only the second triangle.
    RefPointer<MorvendixScene> scene = load(
        "Separator { Coordinate3 { point [ 0 0 0, 1 0 0, 1 0 0, 0 1 0, 0 0 1 ] }"
        " IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 0, 3, 4, -1 ] } }");
    EXPECT_EQ(scene->myNumTriangles, 2);
    EXPECT_EQ(storedTriangles(*scene->myTriangleOctree).size(), 2u);
    EXPECT_EQ(scene->getOriginalMesh()->myTriangles.size(), 1u);
    // Its corners were welded before it was found degenerate, so they are
    // the mesh's first vertices, with no edges.
    const std::vector<MeshVertex>& vertices = scene->getOriginalMesh()->myVertices;
    // Welding merges points 1 and 2, leaving four positions: 0, the shared (1,0,0), 3 and 4.
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(vertices[1].position, Vec3f(1, 0, 0));
    EXPECT_TRUE(vertices[1].edges.empty());
    EXPECT_TRUE(trace.contains("addOctreeTriangle: Triangle with identical vertices found!\n"));
    // The one valid triangle's edges are found by the edge finder.
    std::vector<MeshEdge*> edges;
    // A filter that accepts every candidate, so findEdges returns all edges inside the box.
    struct AcceptAll : EdgeFilter {
        bool accept(int) override { return true; }
    } all;
    // Every vertex lies in 0..1, well inside these bounds.
    const float box[6] = {-1, -1, -1, 2, 2, 2};
    EXPECT_TRUE(scene->getEdgeFinder()->findEdges(box, &edges, &all));
    // Three edges, all from the triangle 0,3,4; the degenerate triangle contributes none.
    EXPECT_EQ(edges.size(), 3u);
}

TEST_F(TriangleFeedTest, MaterialsAreSharedAndNumberedFromOne)
{
    // Material indices 0,1,0 bind red, green, red to the three faces. Only two materials are made
    // because faces one and three share index 0. materialNumber is counted from 1, while
    // getMaterial takes the 0-based index.
    RefPointer<MorvendixScene> scene = load(
        "Separator { Material { diffuseColor [ 1 0 0, 0 1 0 ] transparency 0.25 }"
        " MaterialBinding { value PER_FACE_INDEXED }"
        " Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, 0 0 1 ] }"
        " IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 0, 1, 3, -1, 0, 2, 3, -1 ] materialIndex [ 0, 1, 0 ] } }");
    ASSERT_EQ(scene->myTriangleOctree->numMaterials(), 2);
    int numbers[3] = {0, 0, 0};
    for (const SceneTriangle& t : storedTriangles(*scene->myTriangleOctree)) {
        // Each face is recognised by its stored vertices in coordIndex order: only the first ends
        // in (0,1,0), and the other two differ in vertex1.
        if (t.vertex2 == Vec3d(0, 1, 0)) numbers[0] = t.materialNumber;
        if (t.vertex1 == Vec3d(1, 0, 0) && t.vertex2 == Vec3d(0, 0, 1)) numbers[1] = t.materialNumber;
        if (t.vertex1 == Vec3d(0, 1, 0) && t.vertex2 == Vec3d(0, 0, 1)) numbers[2] = t.materialNumber;
    }
    EXPECT_EQ(numbers[0], 1);
    EXPECT_EQ(numbers[1], 2);
    EXPECT_EQ(numbers[2], 1);
    const SceneMaterial* red = scene->myTriangleOctree->getMaterial(0);
    EXPECT_EQ(red->diffuse[0], 1.0f);
    EXPECT_EQ(red->diffuse[1], 0.0f);
    // Alpha in diffuse[3] stays 1 despite the transparency, which is held in its own field and
    // checked below.
    EXPECT_EQ(red->diffuse[3], 1.0f);
    // The second colour takes the one transparency there is.
    EXPECT_EQ(scene->myTriangleOctree->getMaterial(1)->transparency, 0.25f);
}

TEST_F(TriangleFeedTest, MaterialIndexBeyondTheColoursIsClamped)
{
    // Index 4000000 lies far past the two colours. The expected outcome is the last colour, blue,
    // and a single material.
    RefPointer<MorvendixScene> scene = load(
        "Separator { Material { diffuseColor [ 1 0 0, 0 0 1 ] } MaterialBinding { value PER_FACE_INDEXED }"
        " Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }"
        " IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] materialIndex [ 4000000 ] } }");
    ASSERT_EQ(scene->myTriangleOctree->numMaterials(), 1);
    const SceneMaterial* material = scene->myTriangleOctree->getMaterial(0);
    EXPECT_EQ(material->diffuse[0], 0.0f);
    EXPECT_EQ(material->diffuse[2], 1.0f);
}

// Every colour of a material is clamped to 0..1, as drawing clamps it; the
// colours inside the range and the alpha stay as they are.
TEST_F(TriangleFeedTest, MaterialColoursAreClampedToTheDrawnRange)
{
    RefPointer<MorvendixScene> scene = load(
        "Separator { Material { ambientColor 2 -1 0.5 diffuseColor [ 1.5 -0.5 0.25, 7 0.75 -3 ]"
        " specularColor 3 0.125 -0.001 emissiveColor -2 1.0001 0.375 }"
        " MaterialBinding { value PER_FACE_INDEXED } Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, 0 0 1 ] }"
        " IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 0, 1, 3, -1 ] materialIndex [ 0, 1 ] } }");
    ASSERT_EQ(scene->myTriangleOctree->numMaterials(), 2);
    struct Expected {
        const float* actual;
        float r, g, b;
    };
    const SceneMaterial* first = scene->myTriangleOctree->getMaterial(0);
    const SceneMaterial* second = scene->myTriangleOctree->getMaterial(1);
    // Worked values: ambient 2 -1 0.5 becomes 1 0 0.5, and the second material repeats it because
    // only one ambient is given. Specular -0.001 becomes 0, emissive 1.0001 becomes 1, and the
    // second diffuse 7 0.75 -3 becomes 1 0.75 0.
    const Expected colours[] = {
        {first->ambient, 1, 0, 0.5f},     {first->diffuse, 1, 0, 0.25f},   {first->specular, 1, 0.125f, 0},
        {first->emission, 0, 1, 0.375f},  {second->diffuse, 1, 0.75f, 0}, {second->ambient, 1, 0, 0.5f},
    };
    for (const Expected& e : colours) {
        EXPECT_EQ(e.actual[0], e.r);
        EXPECT_EQ(e.actual[1], e.g);
        EXPECT_EQ(e.actual[2], e.b);
        EXPECT_EQ(e.actual[3], 1.0f);
    }
}

TEST_F(TriangleFeedTest, SolidFlagComesFromTheShapeHints)
{
    // The inner Separator limits the ShapeHints to the first cube. The translated second cube gets
    // the default hints, so its 12 triangles are not solid.
    RefPointer<MorvendixScene> scene =
        load("Separator { Separator { ShapeHints { vertexOrdering COUNTERCLOCKWISE shapeType SOLID } Cube { } }"
             " Translation { translation 5 0 0 } Cube { } }");
    int solid = 0, open = 0;
    for (const SceneTriangle& t : storedTriangles(*scene->myTriangleOctree)) (t.solid ? solid : open) += 1;
    EXPECT_EQ(solid, 12);
    EXPECT_EQ(open, 12);
}

TEST_F(TriangleFeedTest, NonFiniteTrianglesAreCountedButNotStored)
{
    // 3e38 scaled by 10 overflows to infinity: one of the two triangles.
    TraceCapture trace;
    RefPointer<MorvendixScene> scene = load(
        "Separator { Scale { scaleFactor 10 10 10 } Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0, 3e38 0 0 ] }"
        " IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 0, 3, 2, -1 ] } }");
    EXPECT_EQ(scene->myNumTriangles, 2);
    EXPECT_EQ(storedTriangles(*scene->myTriangleOctree).size(), 1u);
    EXPECT_EQ(scene->getOriginalMesh()->myTriangles.size(), 1u);
    // The skipped triangle adds nothing to the box. The maximum x is 10, from (1,0,0) scaled by
    // 10.
    EXPECT_EQ(scene->myTriangleMax[0], 10.0);
    for (int i = 0; i < 3; ++i) {
        // The origin, size and octree root size are all derived from the finite triangles only.
        EXPECT_TRUE(std::isfinite(scene->mySceneOrigin[i]));
        EXPECT_TRUE(std::isfinite(scene->mySceneSize[i]));
        EXPECT_TRUE(std::isfinite(scene->myTriangleOctree->myRoot.mySize[i]));
    }
    for (const MeshVertex& v : scene->getOriginalMesh()->myVertices) EXPECT_TRUE(std::isfinite(v.position.x));
    EXPECT_EQ(trace.count("addOctreeTriangle: non-finite triangle skipped\n"), 1u);
    // The counting pass alike (the load ran it too: the library's box is
    // not finite).
    const size_t counted = trace.count("addBoundingBoxTriangle: non-finite triangle skipped\n");
    ASSERT_TRUE(scene->computeBoundingBoxFromInventorScene());
    EXPECT_EQ(scene->myNumTriangles, 2);
    EXPECT_EQ(scene->myTriangleMax[0], 10.0);
    EXPECT_EQ(trace.count("addBoundingBoxTriangle: non-finite triangle skipped\n"), counted + 1);
}

// Inline 2 x 2 RGB image: row 0 (bottom) red, green; row 1 blue, white.
const char* kInlineTexture = "Texture2 { image 2 2 3 0xff0000 0x00ff00 0x0000ff 0xffffff %s }";

// Fills the %s of kInlineTexture with extra fields such as "model DECAL". snprintf truncates the
// result to 255 characters.
std::string inlineTexture(const std::string& extra)
{
    char text[256];
    std::snprintf(text, sizeof text, kInlineTexture, extra.c_str());
    return text;
}

TEST_F(TriangleFeedTest, TexturedShapeWithoutCoordinatesGetsGeneratedOnes)
{
    // The Cube has no TextureCoordinate2, so its coordinates must be generated, each within 0..1.
    RefPointer<MorvendixScene> scene = load("Separator { " + inlineTexture("") + " Cube { } }");
    EXPECT_EQ(scene->myNumTextures, 1);
    std::vector<SceneTriangle> triangles = storedTriangles(*scene->myTriangleOctree);
    ASSERT_EQ(triangles.size(), 12u);
    for (const SceneTriangle& t : triangles) {
        ASSERT_TRUE(t.texture);
        const float st[6] = {t.s0, t.t0, t.s1, t.t1, t.s2, t.t2};
        for (float c : st) {
            EXPECT_GE(c, 0.0f);
            EXPECT_LE(c, 1.0f);
        }
        // Each face spans its texture: its three corners are not one texel.
        EXPECT_FALSE(t.s0 == t.s1 && t.s1 == t.s2 && t.t0 == t.t1 && t.t1 == t.t2);
    }
}

TEST_F(TriangleFeedTest, TextureMatrixAppliesToTheCoordinates)
{
    // The texture translation (0.5,0.25) is added to each given coordinate: (0,0) becomes
    // (0.5,0.25), (1,0) becomes (1.5,0.25) and (0,1) becomes (0.5,1.25). Values past 1 are kept as
    // they are.
    RefPointer<MorvendixScene> scene = load(
        "Separator { " + inlineTexture("") +
        " Texture2Transform { translation 0.5 0.25 }"
        " Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] } TextureCoordinate2 { point [ 0 0, 1 0, 0 1 ] }"
        " TextureCoordinateBinding { value PER_VERTEX_INDEXED }"
        " IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] textureCoordIndex [ 0, 1, 2, -1 ] } }");
    std::vector<SceneTriangle> triangles = storedTriangles(*scene->myTriangleOctree);
    ASSERT_EQ(triangles.size(), 1u);
    const SceneTriangle& t = triangles[0];
    EXPECT_FLOAT_EQ(t.s0, 0.5f);
    EXPECT_FLOAT_EQ(t.t0, 0.25f);
    EXPECT_FLOAT_EQ(t.s1, 1.5f);
    EXPECT_FLOAT_EQ(t.t1, 0.25f);
    EXPECT_FLOAT_EQ(t.s2, 0.5f);
    EXPECT_FLOAT_EQ(t.t2, 1.25f);
}

TEST_F(TriangleFeedTest, UntexturedTrianglesHaveNoTextureAndZeroCoordinates)
{
    RefPointer<MorvendixScene> scene = load("Separator { Cube { } }");
    for (const SceneTriangle& t : storedTriangles(*scene->myTriangleOctree)) {
        EXPECT_FALSE(t.texture);
        // s0 and t2 stand as samples of the six coordinates.
        EXPECT_EQ(t.s0, 0.0f);
        EXPECT_EQ(t.t2, 0.0f);
    }
    EXPECT_TRUE(scene->myTextures.empty());
}

TEST_F(TriangleFeedTest, TextureModelsMapOntoTheSamplerModels)
{
    struct Case {
        const char* model;
        TextureModel expected;
        bool illegal;
    } cases[] = {{"MODULATE", TextureModel::Modulate, false},
                 {"DECAL", TextureModel::Decal, false},
                 {"BLEND", TextureModel::Blend, false},
                 {"REPLACE", TextureModel::Decal, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        TraceCapture trace;
        RefPointer<MorvendixScene> scene =
            load("Separator { " + inlineTexture(std::string("model ") + c.model) + " Cube { } }");
        ASSERT_EQ(scene->myTextures.size(), 1u);
        EXPECT_EQ(scene->myTextures.begin()->second->getModel(), c.expected);
        EXPECT_EQ(trace.contains("Illegal Texture model found\n"), c.illegal);
    }
}

TEST_F(TriangleFeedTest, TexturePixelsAreWrappedAndOutliveTheScene)
{
    RefPointer<MorvendixScene> scene = load("Separator { " + inlineTexture("") + " Cube { } }");
    ASSERT_EQ(scene->myTextures.size(), 1u);
    RefPointer<SceneTexture> texture = scene->myTextures.begin()->second;
    // The image is the library's pixel buffer itself, borrowed.
    EXPECT_EQ(texture->myImage->myData, scene->myTextures.begin()->first);
    EXPECT_FALSE(texture->myImage->myOwnsData);
    EXPECT_EQ(texture->myImage->myWidth, 2);
    EXPECT_EQ(texture->myImage->myHeight, 2);
    EXPECT_EQ(texture->myImage->myComponents, 3);
    // The wrapper keeps the graph, and so the pixels, alive after the scene
    // dropped its data (a freed buffer would show up under the sanitizers).
    scene->releaseData();
    scene = nullptr;
    // Per kInlineTexture, row 1 (the top, v above 0.5) holds blue then white. u 0.25 picks the
    // left texel, so the sample must be blue.
    const float blueAt[2] = {0.25f, 0.75f};
    const Rgba blue = texture->sample(blueAt);
    EXPECT_EQ(blue.r, 0.0f);
    EXPECT_EQ(blue.g, 0.0f);
    EXPECT_EQ(blue.b, 1.0f);
    EXPECT_EQ(blue.a, 1.0f);
}

// The texture file fixtures: a 2 x 2 PNG whose top row is red, green and
// bottom row blue, white, named relative to the model file.
class TextureFileTest : public TriangleFeedTest {};

TEST_F(TextureFileTest, ImageDecoderIsAvailable)
{
    // Needed by the texture-file tests below: without the decoder those tests would fail on
    // decoding rather than on the loader.
    ASSERT_TRUE(imageDecoderAvailable()) << "libsimage cannot be loaded: texture files would not decode";
    SbImage image;
    ASSERT_TRUE(image.readFile((dataDir() / "textures" / "checker.png").string().c_str()));
}

TEST_F(TextureFileTest, TextureFileNextToTheModelLoadsFromAnyFolder)
{
    // Read from another working folder: the name resolves against the model's folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    // The working folder is restored before any assertion, so a failed load cannot leave it
    // changed for later tests.
    std::filesystem::current_path(myDir.path());
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    const bool loaded = scene->readInventorScene((dataDir() / "textured_cube.iv").string());
    std::filesystem::current_path(previous);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(scene->myNumTextures, 1) << "the texture file was not decoded";
    RefPointer<SceneTexture> texture = scene->myTextures.begin()->second;
    ASSERT_EQ(texture->myImage->myWidth, 2);
    ASSERT_EQ(texture->myImage->myHeight, 2);
    struct Texel {
        float u, v;
        float r, g, b;
    } texels[] = {{0.25f, 0.25f, 0, 0, 1}, {0.75f, 0.25f, 1, 1, 1}, {0.25f, 0.75f, 1, 0, 0}, {0.75f, 0.75f, 0, 1, 0}};
    for (const Texel& t : texels) {
        const float uv[2] = {t.u, t.v};
        const Rgba c = texture->sample(uv);
        EXPECT_EQ(c.r, t.r) << t.u << "," << t.v;
        EXPECT_EQ(c.g, t.g) << t.u << "," << t.v;
        EXPECT_EQ(c.b, t.b) << t.u << "," << t.v;
    }
}

TEST_F(TextureFileTest, ShapesSharingOneImageShareOneTexture)
{
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    ASSERT_TRUE(scene->readInventorScene((dataDir() / "shared_texture.wrl").string()));
    EXPECT_EQ(scene->myNumTextures, 1);
    ASSERT_EQ(scene->myTextures.size(), 1u);
    const SceneTexture* texture = scene->myTextures.begin()->second.get();
    int textured = 0;
    for (const SceneTriangle& t : storedTriangles(*scene->myTriangleOctree)) {
        // Every stored triangle must point to the one texture object, not just carry an equal
        // image.
        EXPECT_EQ(t.texture.get(), texture);
        ++textured;
    }
    // More than 12 textured triangles, so the shared pointer is checked on more triangles than one
    // cube has.
    EXPECT_GT(textured, 12);
}

}  // namespace
