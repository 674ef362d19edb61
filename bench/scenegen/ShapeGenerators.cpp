/*
 * Builds closed triangle meshes. chooseSphereGrid picks a slice and ring count whose triangle
 * count is closest to a request, and makeSphere fills it with pole and ring vertices. makeBox
 * tiles the six faces with lattice cells and shares vertices through a map keyed by lattice
 * position. Both emit triangles counter-clockwise as seen from outside. When textured, they add a
 * parallel texCoordTriangles list with one index triple for each position triple.
 */
#include "GeneratedShape.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include <tuple>

// If no candidate passes the limits, the default grid of 3 slices and 2 stacks (6 triangles) is
// returned. This happens for a request of 1, where half is 0. Odd requests can never be met
// exactly.
SphereGrid chooseSphereGrid(int64_t wantedTriangles)
{
    SphereGrid best;
    int64_t bestError = -1;
    double bestShape = 0;
    const int64_t half = wantedTriangles / 2;
    // rings = stacks - 1; slices in [rings, 4 * rings], ideally twice rings.
    for (int64_t rings = 1; rings * rings <= half + 1; ++rings) {
        for (int64_t slices : {half / rings, half / rings + 1}) {
            if (slices < 3 || slices < rings || slices > 4 * rings || slices > INT32_MAX) continue;
            const int64_t error = std::llabs(2 * slices * rings - wantedTriangles);
            // Breaks ties in error by how far the ratio is from slices = 2 * rings, measured on a
            // log scale so too few and too many slices weigh alike.
            const double shape = std::fabs(std::log(double(slices) / double(2 * rings)));
            if (bestError < 0 || error < bestError || (error == bestError && shape < bestShape)) {
                best.slices = int32_t(slices);
                best.stacks = int32_t(rings + 1);
                bestError = error;
                bestShape = shape;
            }
        }
    }
    return best;
}

GeneratedShape makeSphere(const SphereGrid& grid, double radius, bool textured)
{
    // The grid needs at least 3 slices and 2 stacks. With 2 stacks the loop for the middle band
    // adds nothing.
    const int32_t slices = grid.slices;
    const int32_t stacks = grid.stacks;
    const double pi = std::numbers::pi;
    GeneratedShape shape;

    // North pole, the rings from north to south, south pole.
    shape.positions.reserve(size_t(slices) * (stacks - 1) + 2);
    shape.positions.emplace_back(0.0f, float(radius), 0.0f);
    for (int32_t ring = 1; ring < stacks; ++ring) {
        // Ring r sits at polar angle pi * r / stacks from the north pole, so the two poles are the
        // only vertices at angles 0 and pi.
        const double polar = pi * ring / stacks;
        const double y = radius * std::cos(polar);
        const double rho = radius * std::sin(polar);
        for (int32_t slice = 0; slice < slices; ++slice) {
            const double azimuth = 2.0 * pi * slice / slices;
            shape.positions.emplace_back(float(rho * std::cos(azimuth)), float(y), float(-rho * std::sin(azimuth)));
        }
    }
    const int32_t southPole = int32_t(shape.positions.size());
    shape.positions.emplace_back(0.0f, float(-radius), 0.0f);

    // Wraps slice modulo slices, so slice + 1 on the last column returns to column 0 and closes
    // the seam in positions. Ring r, slice s is vertex 1 + (r - 1) * slices + s.
    auto ringVertex = [&](int32_t ring, int32_t slice) { return 1 + (ring - 1) * slices + slice % slices; };

    // Texture coordinates: one row per ring with a duplicated seam column,
    // and one coordinate per pole triangle in the middle of its slice.
    const int32_t columns = slices + 1;
    // Does not wrap: column slices is the duplicated seam at u = 1. Example with 4 slices and 3
    // stacks: 4 north entries, 2 rows of 5, then 4 south entries starting at index 14, for 18 in
    // all.
    auto ringTexCoord = [&](int32_t ring, int32_t slice) { return slices + (ring - 1) * columns + slice; };
    if (textured) {
        for (int32_t slice = 0; slice < slices; ++slice)
            shape.texCoords.emplace_back(float((slice + 0.5) / slices), 1.0f);
        for (int32_t ring = 1; ring < stacks; ++ring)
            for (int32_t slice = 0; slice <= slices; ++slice)
                shape.texCoords.emplace_back(float(double(slice) / slices), float(1.0 - double(ring) / stacks));
        for (int32_t slice = 0; slice < slices; ++slice)
            shape.texCoords.emplace_back(float((slice + 0.5) / slices), 0.0f);
    }
    // Start of the south pole coordinates. When untextured it is computed but never used.
    const int32_t southTexCoords = slices + (stacks - 1) * columns;

    shape.triangles.reserve(size_t(grid.triangleCount()) * 3);
    // Keeps the two index lists in step, one texture triple per position triple.
    auto addTriangle = [&](int32_t a, int32_t b, int32_t c, int32_t ta, int32_t tb, int32_t tc) {
        shape.triangles.insert(shape.triangles.end(), {a, b, c});
        if (textured) shape.texCoordTriangles.insert(shape.texCoordTriangles.end(), {ta, tb, tc});
    };
    // Azimuth grows counter-clockwise seen from +y, so (pole, slice, slice + 1)
    // faces outwards at the north pole.
    for (int32_t slice = 0; slice < slices; ++slice)
        addTriangle(0, ringVertex(1, slice), ringVertex(1, slice + 1), slice, ringTexCoord(1, slice),
                    ringTexCoord(1, slice + 1));
    for (int32_t ring = 1; ring + 1 < stacks; ++ring) {
        for (int32_t slice = 0; slice < slices; ++slice) {
            const int32_t a = ringVertex(ring, slice), b = ringVertex(ring + 1, slice);
            const int32_t c = ringVertex(ring + 1, slice + 1), d = ringVertex(ring, slice + 1);
            const int32_t ta = ringTexCoord(ring, slice), tb = ringTexCoord(ring + 1, slice);
            const int32_t tc = ringTexCoord(ring + 1, slice + 1), td = ringTexCoord(ring, slice + 1);
            // Each band quad is split along its a-c diagonal. b and c lie on the lower ring, which
            // keeps both halves counter-clockwise from outside.
            addTriangle(a, b, c, ta, tb, tc);
            addTriangle(a, c, d, ta, tc, td);
        }
    }
    // The last two vertices are swapped compared with the north cap, so these triangles face away
    // from the sphere at the south pole. The total is slices + 2 * slices * (stacks - 2) + slices
    // = 2 * slices * (stacks - 1).
    for (int32_t slice = 0; slice < slices; ++slice)
        addTriangle(southPole, ringVertex(stacks - 1, slice + 1), ringVertex(stacks - 1, slice),
                    southTexCoords + slice, ringTexCoord(stacks - 1, slice + 1), ringTexCoord(stacks - 1, slice));
    return shape;
}

GeneratedShape makeBox(const Vec3d& halfSize, int32_t nx, int32_t ny, int32_t nz, bool textured)
{
    const int32_t steps[3] = {nx, ny, nz};
    // One coordinate table per axis, with the faces exactly at +-halfSize, so
    // every face computes its border points alike.
    std::vector<float> table[3];
    for (int q = 0; q < 3; ++q) {
        table[q].resize(size_t(steps[q]) + 1);
        for (int32_t i = 0; i <= steps[q]; ++i)
            table[q][size_t(i)] = float(-halfSize[q] + 2.0 * halfSize[q] * i / steps[q]);
        // The end values are set directly because -h + 2h * steps / steps need not round to
        // exactly h.
        table[q].front() = float(-halfSize[q]);
        table[q].back() = float(halfSize[q]);
    }

    GeneratedShape shape;
    // A point on an edge or corner is reached from two or three faces with the same (i, j, k) key,
    // so it gets one index. A 1 x 1 x 1 box has 8 vertices and 12 triangles. Only surface points
    // are ever created.
    std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> latticeIndex;
    auto vertex = [&](int32_t lattice[3]) {
        auto key = std::make_tuple(lattice[0], lattice[1], lattice[2]);
        auto [it, inserted] = latticeIndex.try_emplace(key, int32_t(shape.positions.size()));
        if (inserted)
            shape.positions.emplace_back(table[0][size_t(lattice[0])], table[1][size_t(lattice[1])],
                                         table[2][size_t(lattice[2])]);
        return it->second;
    };

    for (int q = 0; q < 3; ++q) {
        for (int side = 0; side < 2; ++side) {
            // Tangent axes with a x b pointing out of the face.
            int a = (q + 1) % 3, b = (q + 2) % 3;
            if (side == 0) std::swap(a, b);
            const int32_t texBase = int32_t(shape.texCoords.size());
            // Each face gets its own (steps[a] + 1) x (steps[b] + 1) grid from 0 to 1, starting at
            // texBase. Positions are shared at edges, but texture coordinates are not.
            if (textured)
                for (int32_t j = 0; j <= steps[b]; ++j)
                    for (int32_t i = 0; i <= steps[a]; ++i)
                        shape.texCoords.emplace_back(float(double(i) / steps[a]), float(double(j) / steps[b]));
            auto tex = [&](int32_t i, int32_t j) { return texBase + j * (steps[a] + 1) + i; };
            for (int32_t j = 0; j < steps[b]; ++j) {
                for (int32_t i = 0; i < steps[a]; ++i) {
                    int32_t corner[4];
                    // Corners go (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1), which is
                    // counter-clockwise in the (a, b) plane and so outward. Each face adds 2 *
                    // steps[a] * steps[b] triangles.
                    const int32_t offsets[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                    for (int k = 0; k < 4; ++k) {
                        int32_t lattice[3];
                        lattice[q] = side == 0 ? 0 : steps[q];
                        lattice[a] = i + offsets[k][0];
                        lattice[b] = j + offsets[k][1];
                        corner[k] = vertex(lattice);
                    }
                    shape.triangles.insert(shape.triangles.end(), {corner[0], corner[1], corner[2]});
                    shape.triangles.insert(shape.triangles.end(), {corner[0], corner[2], corner[3]});
                    if (textured) {
                        shape.texCoordTriangles.insert(shape.texCoordTriangles.end(),
                                                       {tex(i, j), tex(i + 1, j), tex(i + 1, j + 1)});
                        shape.texCoordTriangles.insert(shape.texCoordTriangles.end(),
                                                       {tex(i, j), tex(i + 1, j + 1), tex(i, j + 1)});
                    }
                }
            }
        }
    }
    return shape;
}
