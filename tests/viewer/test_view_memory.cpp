// Frames drawn while memory cannot be had: the result's arrays refused by
// the draw cache, the library's drawing of the original ending in
// std::bad_alloc half-way through its traversal. The frame leaves that part
// out, keeps the OpenGL state, tells its host once, and the next frame after
// memory returns draws everything.

#include <gtest/gtest.h>

#include <Inventor/SoPath.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/nodes/SoCallback.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoSeparator.h>

#include <cmath>
#include <new>

#include "core/CompactMesh.h"
#include "intake/InventorLibrary.h"
#include "tests/TestRequirement.h"
#include "tests/viewer/GLTestContext.h"
#include "tests/viewer/ViewTestSupport.h"
#include "viewer/MeshDrawCache.h"
#include "viewer/MorvendixView.h"

using namespace view_test;

namespace {

constexpr int kSize = 201;
constexpr int kCentre = 100;
constexpr int kFaceRow = 110;

// Side by side, the original's front face and the result's.
constexpr int kOriginalX = kCentre - 32 + 10, kResultX = kCentre + 32 + 10;

// While set, the library's drawing of the original ends in std::bad_alloc
// where this node is traversed, as it does when the library's own
// allocations fail.
bool gOriginalFails = false;

void failingDraw(void*, SoAction* action)
{
    if (gOriginalFails && action->isOfType(SoGLRenderAction::getClassTypeId())) throw std::bad_alloc();
}

struct GLStacks {
    GLint modelView = 0, projection = 0, attrib = 0, clientAttrib = 0;
    bool operator==(const GLStacks&) const = default;
    static GLStacks now()
    {
        GLStacks s;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &s.modelView);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &s.projection);
        glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &s.attrib);
        glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &s.clientAttrib);
        return s;
    }
};

class ViewMemoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initInventorLibrary(); }
    void SetUp() override
    {
        resetTrackball();
        gOriginalFails = false;
        MeshDrawCache::setArrayByteLimit(0);
        myContext = std::make_unique<GLTestContext>(kSize, kSize);
        MORVENDIL_TEST_NEEDS(myContext->ready(), "no OpenGL context: " << myContext->error());
        myView = new MorvendixView;
        myView->initializeGL();
        myView->resizeGL(kSize, kSize);

        // The red cube read from a file (the original) beside the grey cube
        // of the result, 4.5 + sqrt 3 in front of the eye.
        myScene = boxScene(-1, -1, -1, 2, 2, 2);
        ASSERT_TRUE(myScene->readInventorScene(std::string(MORVENDIL_TEST_DATA) + "/viewer/red_cube.iv"));
        // Between the cube's material and the cube, inside the separator:
        // the traversal has pushed state and matrices when it fails.
        SoCallback* failing = new SoCallback;
        failing->setCallback(failingDraw);
        SoSearchAction search;
        search.setType(SoCube::getClassTypeId());
        search.apply(myScene->mySceneRoot);
        ASSERT_NE(search.getPath(), nullptr);
        const SoPath* path = search.getPath();
        ASSERT_GE(path->getLength(), 2);
        auto* parent = static_cast<SoGroup*>(path->getNodeFromTail(1));
        parent->insertChild(failing, parent->findChild(path->getTail()));
        myScene->myOutputMesh = cubeMesh();
        myView->setScene(myScene);
        myView->_cameraPosition.z = -(std::sqrt(3.0f) + 4.5f);
    }
    void TearDown() override
    {
        gOriginalFails = false;
        MeshDrawCache::setArrayByteLimit(0);
        if (myView && myContext && myContext->ready()) myView->releaseGL();
        myView = nullptr;
        myScene = nullptr;
        myContext.reset();
        resetTrackball();
    }

    // One frame; it must not throw, and leaves the stacks as it found them.
    std::vector<uint8_t> frame()
    {
        const GLStacks before = GLStacks::now();
        EXPECT_NO_THROW(myView->paintGL());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const GLStacks after = GLStacks::now();
        EXPECT_TRUE(after == before) << after.modelView << " " << after.projection << " " << after.attrib << " "
                                     << after.clientAttrib;
        return myContext->readPixels();
    }
    Rgb at(const std::vector<uint8_t>& pixels, int x) const { return pixelAt(pixels, kSize, kSize, x, kFaceRow); }
    static bool isRedLit(const Rgb& c) { return c.r > c.g + 100 && c.r > c.b + 100 && std::abs(c.g - c.b) < 8; }
    static bool isWhite(const Rgb& c) { return c.r > 250 && c.g > 250 && c.b > 250; }
    // The background's grey (equal channels, darker than any lit face).
    static bool isBackground(const Rgb& c) { return c.r == c.g && c.g == c.b && c.r < 160; }

    std::unique_ptr<GLTestContext> myContext;
    RefPointer<MorvendixView> myView;
    RefPointer<MorvendixScene> myScene;
};

}  // namespace

TEST(MeshDrawCacheMemory, ArraysThatCannotBeHadAreEmptyAndBuiltOnceMemoryReturns)
{
    const RefPointer<CompactMesh> mesh = cubeMesh();
    MeshDrawCache cache;
    EXPECT_EQ(cache.arrays(*mesh, 0.1f).cornerCount(), 36);
    EXPECT_FALSE(cache.outOfMemory());

    // The same mesh again after the limit: the arrays built before stay.
    MeshDrawCache::setArrayByteLimit(1);
    EXPECT_EQ(cache.arrays(*mesh, 0.1f).cornerCount(), 36);
    // A changed mesh must be rebuilt, and cannot be: nothing half-built is kept.
    mesh->myTriangles.pop_back();
    ++mesh->myChangeCount;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const MeshVertexArrays& refused = cache.arrays(*mesh, 0.1f);
        EXPECT_TRUE(cache.outOfMemory());
        EXPECT_EQ(refused.cornerCount(), 0);
        EXPECT_TRUE(refused.normals.empty() && refused.normalLines.empty() && refused.texCoords.empty());
        EXPECT_EQ(refused.positions.capacity(), 0u) << "the memory of the old arrays is given back";
    }
    const int32_t builds = cache.arrayBuilds();

    MeshDrawCache::setArrayByteLimit(0);
    EXPECT_EQ(cache.arrays(*mesh, 0.1f).cornerCount(), 33);
    EXPECT_FALSE(cache.outOfMemory());
    EXPECT_EQ(cache.arrayBuilds(), builds + 1);
}

TEST_F(ViewMemoryTest, AResultWithoutMemoryForItsArraysIsLeftOutAndToldOnce)
{
    std::vector<uint8_t> pixels = frame();
    ASSERT_TRUE(isRedLit(at(pixels, kOriginalX)));
    ASSERT_TRUE(isWhite(at(pixels, kResultX)));
    EXPECT_FALSE(myView->takeShortOfMemoryNotice());

    // A new result whose arrays cannot be had.
    myScene->myOutputMesh = cubeMesh(0.9f);
    MeshDrawCache::setArrayByteLimit(1);
    for (int repaint = 0; repaint < 3; ++repaint) {
        SCOPED_TRACE(repaint);
        pixels = frame();
        EXPECT_TRUE(isRedLit(at(pixels, kOriginalX))) << "the original is still drawn";
        EXPECT_TRUE(isBackground(at(pixels, kResultX)));
        EXPECT_TRUE(myView->frameShortOfMemory());
        EXPECT_EQ(myView->takeShortOfMemoryNotice(), repaint == 0) << "told once, not on every repaint";
    }
    EXPECT_EQ(myScene->getOutputMesh()->myTriangles.size(), 12u) << "the result is kept";

    // Memory is back: the next frame draws the result and owes no notice.
    MeshDrawCache::setArrayByteLimit(0);
    pixels = frame();
    EXPECT_TRUE(isWhite(at(pixels, kResultX)));
    EXPECT_FALSE(myView->frameShortOfMemory());
    EXPECT_FALSE(myView->takeShortOfMemoryNotice());

    // Running short again later is told again.
    myScene->myOutputMesh = cubeMesh();
    MeshDrawCache::setArrayByteLimit(1);
    frame();
    EXPECT_TRUE(myView->takeShortOfMemoryNotice());
}

TEST_F(ViewMemoryTest, AnOriginalWhoseDrawingRunsOutOfMemoryIsLeftOutInEveryRenderMode)
{
    struct ModeCase {
        RenderMode mode;
        const char* name;
    };
    const ModeCase modes[] = {{VisibleEdges, "visible edges"}, {Flat, "flat"}, {Wireframe, "wireframe"}};
    for (const ModeCase& m : modes) {
        SCOPED_TRACE(m.name);
        myView->setRenderMode(m.mode);
        gOriginalFails = true;
        std::vector<uint8_t> pixels = frame();
        EXPECT_TRUE(isBackground(at(pixels, kOriginalX)));
        if (m.mode == Flat) {
            EXPECT_TRUE(isWhite(at(pixels, kResultX))) << "the result is still drawn";
        }
        EXPECT_TRUE(myView->frameShortOfMemory());
        EXPECT_TRUE(myView->takeShortOfMemoryNotice());
        EXPECT_EQ(myScene->myDrawStyle->style.getValue(), int(SoDrawStyle::FILLED)) << "the wireframe switch is back";
        frame();
        EXPECT_FALSE(myView->takeShortOfMemoryNotice());

        gOriginalFails = false;
        myView->setRenderMode(Flat);
        pixels = frame();
        EXPECT_TRUE(isRedLit(at(pixels, kOriginalX))) << "drawn again once memory is back";
        EXPECT_TRUE(isWhite(at(pixels, kResultX)));
        EXPECT_FALSE(myView->frameShortOfMemory());
    }
}
