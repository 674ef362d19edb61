/*
 * Builds benchmark triangle lists: an icosahedron whose faces are cut into lattices and pushed out
 * to the unit sphere, and a seeded soup of random triangles. Each triangle gets its own normal
 * from the normalised cross product of two edges. Sphere points are weighted sums of a face's
 * corners, added in sorted corner order, so a point shared by neighbouring faces gets
 * bit-identical floats and welds.
 */
#include "MeshInputs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace {

// The twelve corners are the cyclic permutations of (±1, ±golden ratio, 0), a regular icosahedron.
const double kGolden = (1.0 + std::sqrt(5.0)) / 2.0;
const Vec3d kCorners[12] = {
    {-1, kGolden, 0}, {1, kGolden, 0}, {-1, -kGolden, 0}, {1, -kGolden, 0},
    {0, -1, kGolden}, {0, 1, kGolden}, {0, -1, -kGolden}, {0, 1, -kGolden},
    {kGolden, 0, -1}, {kGolden, 0, 1}, {-kGolden, 0, -1}, {-kGolden, 0, 1},
};
const int kFaces[20][3] = {
    {0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4}, {11, 10, 2}, {10, 7, 6},
    {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8}, {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10},
    {8, 6, 7}, {9, 8, 1},
};

// The weighted corner sum, terms in corner order so that every face that
// holds the point computes exactly the same value.
Vec3f latticePoint(const int face[3], int w0, int w1, int w2, int n)
{
    std::array<std::pair<int, int>, 3> terms{{{face[0], w0}, {face[1], w1}, {face[2], w2}}};
    // Two faces that share an edge list its corners in different orders; sorting by corner index
    // makes both add the same terms in the same order.
    std::sort(terms.begin(), terms.end());
    Vec3d p(0, 0, 0);
    for (auto [corner, weight] : terms)
        if (weight) p += kCorners[corner] * (double(weight) / n);
    p.normalize();
    return p.toFloat();
}

InputTriangle makeTriangle(const Vec3f& a, const Vec3f& b, const Vec3f& c)
{
    Vec3f normal = (b - a).cross(c - a);
    normal.normalize();
    return {{a, b, c}, normal};
}

}  // namespace

std::vector<InputTriangle> makeSubdividedSphere(int n)
{
    std::vector<InputTriangle> triangles;
    triangles.reserve(size_t(20) * n * n);
    for (const auto& face : kFaces) {
        // The weights (n-i-j, i, j) always add up to n, so dividing by n gives barycentric
        // weights.
        auto at = [&](int i, int j) { return latticePoint(face, n - i - j, i, j, n); };
        for (int i = 0; i < n; ++i)
            for (int j = 0; i + j < n; ++j) {
                triangles.push_back(makeTriangle(at(i, j), at(i + 1, j), at(i, j + 1)));
                if (i + j + 1 < n) triangles.push_back(makeTriangle(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)));
            }
    }
    return triangles;
}

std::vector<InputTriangle> makeSoup(int count, unsigned seed)
{
    std::mt19937 random(seed);
    // Same seed, same soup: corners are uniform in [-1000, 1000) on each axis.
    std::uniform_real_distribution<float> coordinate(-1000.0f, 1000.0f);
    auto point = [&] { return Vec3f(coordinate(random), coordinate(random), coordinate(random)); };
    std::vector<InputTriangle> triangles;
    triangles.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        Vec3f a = point(), b = point(), c = point();
        triangles.push_back(makeTriangle(a, b, c));
    }
    return triangles;
}
