// The hashed builders against the plain ordered-map transcription: the same
// operations must give the same indices, the same meshes bit for bit and the
// same standard output, on random and adversarial (finite) inputs.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/CompactMeshCreator.h"
#include "core/MeshCreator.h"
#include "tests/TestOutputCapture.h"
#include "tests/core/MeshTestSupport.h"
#include "tests/core/ReferenceMeshBuilders.h"

namespace {

enum class Values { Lattice, Random, Adversarial };

struct Scenario {
    const char* name;
    unsigned seed;
    int operations;
    Values values;
    double weldChance;
};

const Scenario kScenarios[] = {
    {"lattice, mostly welded", 1, 20000, Values::Lattice, 0.9},
    {"lattice, rarely welded", 2, 20000, Values::Lattice, 0.1},
    {"random floats", 3, 20000, Values::Random, 0.7},
    {"signed zeros, extremes, subnormals", 4, 20000, Values::Adversarial, 0.5},
    {"large, forces table growth", 5, 200000, Values::Lattice, 0.8},
};

class ValueSource {
public:
    ValueSource(unsigned seed, Values values) : myRandom(seed), myValues(values) {}

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(myRandom) < p; }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(myRandom); }

    float value()
    {
        static const float kAdversarial[] = {
            0.0f, -0.0f, 1.0f, -1.0f, FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN, FLT_TRUE_MIN, -FLT_TRUE_MIN,
            std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f), 0.001f, -0.001f, 0.0009999f, 0.5f,
            1e-30f, 16777216.0f, 16777217.0f, 0.1f,
        };
        switch (myValues) {
        case Values::Lattice: return float(below(9) - 4) * 0.5f;  // a small grid: many repeats
        case Values::Random: return std::uniform_real_distribution<float>(-2, 2)(myRandom);
        case Values::Adversarial: return kAdversarial[below(int(std::size(kAdversarial)))];
        }
        return 0;
    }
    // Zeros come with either sign, so -0.0 keys meet 0.0 keys.
    float signedValue()
    {
        float v = value();
        return (v == 0.0f && chance(0.5)) ? -0.0f : v;
    }
    Vec3f vector() { return Vec3f(signedValue(), signedValue(), signedValue()); }
    Vec2f pair() { return Vec2f(signedValue(), signedValue()); }

private:
    std::mt19937 myRandom;
    Values myValues;
};

// Removes records in place the way an edit leaves them, so conversion meets them.
void removeSome(Mesh& mesh, ValueSource& source)
{
    for (MeshTriangle& t : mesh.myTriangles)
        if (source.chance(0.05)) t = MeshTriangle();
    for (MeshEdge& e : mesh.myEdges)
        if (source.chance(0.02)) e = MeshEdge();
    // The reference converts normal components to int directly, which only
    // holds within int range after scaling by 1000.
    for (Vec3f& n : mesh.myNormals)
        for (int k = 0; k < 3; ++k)
            if (!(std::fabs(n[k]) < 1e6f)) n[k] = n[k] < 0 ? -1.0f : 1.0f;
}

std::string convert(const Mesh& mesh, CompactMesh& out, bool useReference)
{
    StdoutCapture capturedStdout;
    if (useReference) reference::CompactMeshCreator(&out).convertFromMesh(mesh);
    else CompactMeshCreator(&out).convertFromMesh(mesh);
    return capturedStdout.take();
}

TEST(MeshBuildersDifferential, MeshCreatorMatchesReference)
{
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        Mesh fast, plain;
        MeshCreator fastCreator(&fast);
        reference::MeshCreator plainCreator(&plain);
        fastCreator.reset(1000, 1000, 1000);
        plainCreator.reset(1000, 1000, 1000);
        ValueSource source(s.seed, s.values);

        int nVertices = 0, nNormals = 0;
        for (int op = 0; op < s.operations; ++op) {
            const bool weld = source.chance(s.weldChance);
            const int kind = (nVertices < 3 || nNormals < 1) ? source.below(2) : source.below(10);
            int got, want;
            if (kind == 0 || kind == 2) {
                const Vec3f p = source.vector();
                got = fastCreator.addVertex(p, weld);
                want = plainCreator.addVertex(p, weld);
            } else if (kind == 1 || kind == 3) {
                const Vec3f n = source.vector();
                got = fastCreator.addNormal(n, weld);
                want = plainCreator.addNormal(n, weld);
            } else if (kind == 4) {
                const int a = source.below(nVertices), b = source.chance(0.05) ? a : source.below(nVertices);
                got = fastCreator.addEdge(a, b, weld);
                want = plainCreator.addEdge(a, b, weld);
            } else {
                // Triangles over a small neighbourhood of vertices, so edges and triangles repeat.
                const int base = source.below(nVertices);
                auto near = [&] { return std::min(nVertices - 1, base + source.below(4)); };
                const int a = near(), b = near(), c = near(), n = source.below(std::min(nNormals, 3));
                got = fastCreator.addTriangle(a, b, c, n, weld);
                want = plainCreator.addTriangle(a, b, c, n, weld);
            }
            ASSERT_EQ(got, want) << "operation " << op;
            nVertices = int(fast.myVertices.size());
            nNormals = int(fast.myNormals.size());
        }
        meshtest::expectSameMesh(fast, plain);

        removeSome(fast, source);
        Mesh plainEdited(fast);
        CompactMesh fastCompact, plainCompact;
        const std::string fastText = convert(fast, fastCompact, false);
        const std::string plainText = convert(plainEdited, plainCompact, true);
        EXPECT_EQ(fastText, plainText);
        meshtest::expectSameCompactMesh(fastCompact, plainCompact);
    }
}

TEST(MeshBuildersDifferential, CompactMeshCreatorMatchesReference)
{
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        CompactMesh fast, plain;
        CompactMeshCreator fastCreator(&fast);
        reference::CompactMeshCreator plainCreator(&plain);
        ValueSource source(s.seed + 100, s.values);
        StdoutCapture capturedStdout;
        for (int op = 0; op < s.operations; ++op) {
            const bool weld = source.chance(s.weldChance);
            const int nVertices = int(fast.myVertices.size());
            const int kind = nVertices == 0 ? 0 : source.below(4);
            int got, want;
            if (kind == 0) {
                const Vec3f p = source.vector();
                got = fastCreator.addVertex(p, weld);
                want = plainCreator.addVertex(p, weld);
            } else if (kind == 1) {
                const Vec2f uv = source.pair();
                got = fastCreator.addTexCoord(uv, weld);
                want = plainCreator.addTexCoord(uv, weld);
            } else if (kind == 2) {
                // Normals stay within int range after scaling by 1000 (the reference converts directly).
                Vec3f n = source.vector();
                for (int k = 0; k < 3; ++k)
                    if (!(std::fabs(n[k]) < 1e6f)) n[k] = n[k] < 0 ? -1.0f : 1.0f;
                got = fastCreator.addNormal(n, weld);
                want = plainCreator.addNormal(n, weld);
            } else {
                const int a = source.below(nVertices), b = source.below(nVertices), c = source.below(nVertices);
                Vec3f n(source.value() * 0.25f, 0.3f, -0.0f);
                if (!(std::fabs(n.x) < 1e6f)) n.x = 0.75f;
                got = fastCreator.addTriangle(a, b, c, n, weld);
                want = plainCreator.addTriangle(a, b, c, n, weld);
            }
            if (got != want) {
                capturedStdout.take();
                FAIL() << "operation " << op << ": " << got << " vs " << want;
            }
        }
        capturedStdout.take();
        meshtest::expectSameCompactMesh(fast, plain);
    }
}

}  // namespace
