// The colour lookups of the bake: from the reconstruction's surface samples
// (quality 1) or from the nearest original triangle (qualities 2 and 3), and
// the shadow test.

#include <cmath>
#include <vector>

#include "reconstruction/DualContourCell.h"
#include "texture/NearestSceneTriangle.h"
#include "texture/TextureExtractor.h"

namespace {

// trunc(value) clamped to 0 .. size - 1; a value that is not a number gives 0.
int cellIndex(float value, int size)
{
    if (!(value >= 1.0f)) return 0;
    if (value >= float(size - 1)) return size > 0 ? size - 1 : 0;
    return int(value);
}

}  // namespace

bool TextureExtractor::sampleGrid(const Vec3f& p, const Vec3f& n, float rgba[4], Vec3f& samplePoint) const
{
    for (int c = 0; c < 4; ++c) rgba[c] = 0;
    if (!myNodeStore) return false;
    const int size = myNodeStore->mySize;
    DualContourCell cell;
    if (!myNodeStore->accessCell(cellIndex(p.x, size), cellIndex(p.y, size), cellIndex(p.z, size), cell, false))
        return false;
    bool found = false;
    for (int a = 0; a < 3; ++a) {
        if (axisSampleCount(cell.flags, a) == 0) continue;
        const bool supplies = std::fabs(n[a]) > 0;
        // The first sample's position stands in while no axis supplies the
        // colour, so that the caller's distance is always that of a sample.
        if (supplies || !found) myOctreeTool->worldToGrid(cell.points[2 * a].toFloat(), samplePoint);
        if (supplies)
            for (int c = 0; c < 4; ++c) rgba[c] = cell.colors[2 * a][c];
        found = true;
    }
    return found;
}

bool TextureExtractor::sampleColor(const Vec3f& p, const Vec3f& n, float rgba[4]) const
{
    if (myTextureQuality >= 2) return sampleTriangles(p, rgba);
    if (!myNodeStore) return false;

    Vec3f samplePoint;
    if (sampleGrid(p, n, rgba, samplePoint)) return true;

    const int size = myNodeStore->mySize;
    const int ix = cellIndex(p.x, size), iy = cellIndex(p.y, size), iz = cellIndex(p.z, size);
    bool found = false;
    float bestDistance = 0;
    float best[4] = {0, 0, 0, 0};
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // p's own cell has just failed, and a lookup has no side effects.
                if (dx == 0 && dy == 0 && dz == 0) continue;
                const Vec3f q(float(ix + dx), float(iy + dy), float(iz + dz));
                float colour[4];
                Vec3f point;
                if (!sampleGrid(q, n, colour, point)) continue;
                const float distance = (p - point).squaredLength();
                if (!found || distance < bestDistance) {
                    found = true;
                    bestDistance = distance;
                    for (int c = 0; c < 4; ++c) best[c] = colour[c];
                }
            }
    if (!found) return false;
    for (int c = 0; c < 4; ++c) rgba[c] = best[c];
    return true;
}

bool TextureExtractor::sampleTriangles(const Vec3f& p, float rgba[4]) const
{
    for (int c = 0; c < 4; ++c) rgba[c] = 0;
    if (!myTriangleOctree) return false;
    Vec3f world;
    myOctreeTool->gridToWorld(p, world);
    const Vec3d q(world.x, world.y, world.z);

    static constexpr float kCubeEdges[] = {0.1f, 1.0f, 10.0f, 100.0f, 1000.0f};
    NearestSceneTriangle nearest;
    bool found = false;
    for (float edge : kCubeEdges)
        if ((found = findNearestSceneTriangle(*myTriangleOctree, q, edge, nearest))) break;
    if (!found) return false;

    const SceneTriangle& triangle = *nearest.triangle;
    const int material = triangle.materialNumber;
    const bool hasMaterial = material > 0 && myTriangleOctree->numMaterials() > 0 &&
                             material <= myTriangleOctree->numMaterials();
    if (const TextureSource* texture = triangle.texture.get()) {
        const float uv[2] = {float(nearest.u), float(nearest.v)};
        const Rgba texel = myTextureQuality < 3 ? texture->sample(uv) : texture->sampleFiltered(uv);
        for (int c = 0; c < 4; ++c) rgba[c] = texel[c];
        if (texture->getModel() == TextureModel::Modulate && hasMaterial) {
            const float* diffuse = myTriangleOctree->getMaterial(material - 1)->getDiffuse();
            for (int c = 0; c < 4; ++c) rgba[c] *= diffuse[c];
        }
    } else if (hasMaterial) {
        const float* diffuse = myTriangleOctree->getMaterial(material - 1)->getDiffuse();
        for (int c = 0; c < 4; ++c) rgba[c] = diffuse[c];
    } else {
        for (int c = 0; c < 4; ++c) rgba[c] = 1;
    }
    return true;
}

bool TextureExtractor::isLit(const Vec3f& start, const Vec3f& light) const
{
    if (!myTriangleOctree) return true;
    Vec3f a, l;
    myOctreeTool->gridToWorld(start, a);
    myOctreeTool->gridToWorld(light, l);
    const Vec3d origin(a.x, a.y, a.z), lightPoint(l.x, l.y, l.z);
    const Vec3d towards = lightPoint - origin;
    const double reach = towards.squaredLength();

    std::vector<RayHit> hits;
    myTriangleOctree->castRay(origin, towards, &hits);
    bool lit = true;
    for (const RayHit& hit : hits) {
        // Only what lies between the point and the light shades it; hits
        // within the self-hit radius are the surface itself.
        const Vec3d offset = hit.point - origin;
        const double distance = offset.squaredLength();
        if (distance > 0.1 && offset.dot(towards) > 0 && distance < reach) {
            lit = false;
            break;
        }
    }
    hits.clear();  // releases the hits' texture references
    return lit;
}
