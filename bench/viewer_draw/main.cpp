// Frame times of MorvendixView in ReconstructedOnly mode for a 10^6-triangle
// output mesh, drawn into an offscreen context (run under a virtual X server
// with Mesa's software renderer), against a bare glDrawArrays of the same
// triangles with the same state.

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <array>
#include <cstdio>
#include <memory>

#include <Inventor/SoDB.h>

#include "core/CompactMesh.h"
#include "pipeline/MorvendixScene.h"
#include "tests/viewer/GLTestContext.h"
#include "viewer/MeshDrawCache.h"
#include "viewer/MorvendixView.h"

namespace {

constexpr int kWindow = 512;
// Each quad is split into two triangles, so 1000 x 500 quads give 10^6 triangles over a grid of
// 1001 x 501 = 501501 vertices.
constexpr int kColumns = 1000, kRows = 500;  // quads: 10^6 triangles

// A gently curved sheet of kColumns x kRows quads over [-1, 1]^2 facing the eye.
RefPointer<CompactMesh> sheetMesh()
{
    RefPointer<CompactMesh> mesh = new CompactMesh;
    for (int j = 0; j <= kRows; ++j)
        for (int i = 0; i <= kColumns; ++i) {
            // i = 0 gives x = -1 and i = kColumns gives x = 1, and y runs the same way. z is 0 at
            // the centre and rises to 0.1 * (1 + 1) = 0.2 at the corners.
            const float x = -1 + 2.0f * float(i) / kColumns, y = -1 + 2.0f * float(j) / kRows;
            mesh->myVertices.emplace_back(x, y, 0.1f * (x * x + y * y));
        }
    const int stride = kColumns + 1;
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kColumns; ++i) {
            // a, b, c and d are the quad's lower-left, lower-right, upper-right and upper-left
            // grid indices. For i = 0 and j = 0 they are 0, 1, 1002 and 1001.
            const int a = j * stride + i, b = a + 1, c = a + stride + 1, d = a + stride;
            for (const std::array<int, 3>& t : {std::array<int, 3>{a, b, c}, std::array<int, 3>{a, c, d}}) {
                const Vec3f& p0 = mesh->myVertices[t[0]];
                // Every triangle pushes its own normal, with no welding, so myNormals ends with
                // 10^6 entries and each triangle points at the entry just pushed.
                Vec3f n = (mesh->myVertices[t[1]] - p0).cross(mesh->myVertices[t[2]] - p0);
                n.normalize();
                mesh->myNormals.push_back(n);
                mesh->myTriangles.emplace_back(t[0], t[1], t[2], int32_t(mesh->myNormals.size() - 1));
            }
        }
    return mesh;
}

struct Fixture {
    std::unique_ptr<GLTestContext> context;
    RefPointer<MorvendixView> view;
    RefPointer<CompactMesh> mesh;
    MeshVertexArrays bare;

    static Fixture& get()
    {
        // A function-local static is built by the first benchmark that asks for it. All five
        // benchmarks then share one context, view and mesh, and setup stays out of every timing.
        static Fixture fixture;
        return fixture;
    }

private:
    Fixture()
    {
        SoDB::init();
        context = std::make_unique<GLTestContext>(kWindow, kWindow);
        // Without a context the view and mesh stay null. Each benchmark checks ready() again and
        // skips before touching them.
        if (!context->ready()) return;
        mesh = sheetMesh();
        RefPointer<MorvendixScene> scene = new MorvendixScene;
        for (int i = 0; i < 3; ++i) {
            // Origin (-1, -1, 0) and size (2, 2, 0.2) match the sheet's bounds: x and y over [-1,
            // 1] and z over [0, 0.2].
            scene->mySceneOrigin[i] = scene->myModelOrigin[i] = i < 2 ? -1 : 0;
            scene->mySceneSize[i] = scene->myModelSize[i] = i < 2 ? 2 : 0.2;
        }
        scene->myOutputMesh = mesh;
        view = new MorvendixView;
        // The view is set up the way a widget would set it up: GL initialised, sized to the 512 x
        // 512 context, then given its mode and the scene.
        view->initializeGL();
        view->resizeGL(kWindow, kWindow);
        view->setViewMode(ReconstructedOnly);
        view->setScene(scene);
        // The vertex arrays for BM_BareDrawArrays are built once here, outside any timed loop.
        bare.build(*mesh, 0);
    }
};

void frame(benchmark::State& state, RenderMode mode)
{
    Fixture& f = Fixture::get();
    // The benchmark is reported as skipped, with the context's error text, and the view is never
    // dereferenced.
    if (!f.context->ready()) {
        state.SkipWithError(("no OpenGL context: " + f.context->error()).c_str());
        return;
    }
    f.view->setRenderMode(mode);
    for (auto _ : state) {
        f.view->paintGL();
        // Without glFinish an iteration could end once the commands are queued. With it, each
        // timed frame includes the rendering itself.
        glFinish();
    }
    // The triangle count is reported next to the frame time, so runs can be compared per triangle.
    state.counters["triangles"] = double(f.mesh->myTriangles.size());
}

void BM_FlatFrame(benchmark::State& state) { frame(state, Flat); }
void BM_WireframeFrame(benchmark::State& state) { frame(state, Wireframe); }
void BM_VisibleEdgesFrame(benchmark::State& state) { frame(state, VisibleEdges); }

// The same triangles with the state a Flat frame leaves: only the clear and
// one glDrawArrays per iteration.
void BM_BareDrawArrays(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.context->ready()) {
        state.SkipWithError(("no OpenGL context: " + f.context->error()).c_str());
        return;
    }
    f.view->setRenderMode(Flat);
    f.view->paintGL();  // projection, camera, lights and materials as in a frame
    // One untimed Flat frame leaves its GL state in place. Only the modelview is rebuilt here:
    // identity, then the camera translation, then the manipulator-origin translation.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(f.view->_cameraPosition.x, f.view->_cameraPosition.y, f.view->_cameraPosition.z);
    glTranslatef(f.view->_manipulatorOrigin.x, f.view->_manipulatorOrigin.y, f.view->_manipulatorOrigin.z);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_FLAT);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The client arrays are enabled and disabled inside each iteration, so each iteration
        // starts from the same client state.
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, f.bare.positions.data());
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, f.bare.normals.data());
        glDrawArrays(GL_TRIANGLES, 0, f.bare.cornerCount());
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glFinish();
    }
    state.counters["triangles"] = double(f.mesh->myTriangles.size());
}

// For comparison: one begin/end batch per triangle in immediate mode.
void BM_ImmediatePerTriangle(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.context->ready()) {
        state.SkipWithError(("no OpenGL context: " + f.context->error()).c_str());
        return;
    }
    f.view->setRenderMode(Flat);
    f.view->paintGL();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(f.view->_cameraPosition.x, f.view->_cameraPosition.y, f.view->_cameraPosition.z);
    glTranslatef(f.view->_manipulatorOrigin.x, f.view->_manipulatorOrigin.y, f.view->_manipulatorOrigin.z);
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    const CompactMesh& mesh = *f.mesh;
    // Each frame issues 10^6 glBegin/glEnd pairs and 3 * 10^6 glVertex3f calls, with the face
    // normal set before each triangle's corners.
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (const CompactTriangle& t : mesh.myTriangles) {
            glBegin(GL_TRIANGLES);
            const Vec3f& n = mesh.myNormals[t.normal];
            glNormal3f(n.x, n.y, n.z);
            for (int32_t v : t.vertices) glVertex3f(mesh.myVertices[v].x, mesh.myVertices[v].y, mesh.myVertices[v].z);
            glEnd();
        }
        glFinish();
    }
    state.counters["triangles"] = double(mesh.myTriangles.size());
}

// Every benchmark reports in milliseconds and runs for at least 2 seconds of measurement.
BENCHMARK(BM_ImmediatePerTriangle)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareDrawArrays)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FlatFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WireframeFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_VisibleEdgesFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// Supplies main, which parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
