/*
 * Bounds the vertices of usable triangles with a box, turns the box's half diagonal into a sphere,
 * and derives from that sphere the distance that frames it and an avatar size whose near plane
 * suits that distance. avatarSize relies on the two predicates, and both rely on viewDistance.
 */
#include "export/ModelFraming.h"

#include <algorithm>
#include <cmath>
#include <limits>

ModelFraming ModelFraming::of(const CompactMesh& mesh)
{
    ModelFraming framing;
    Vec3d lo(std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
             std::numeric_limits<double>::max());
    // hi starts at the lowest double, so the first point sets both corners.
    Vec3d hi = lo * -1.0;
    const size_t count = mesh.myVertices.size();
    for (const CompactTriangle& t : mesh.myTriangles) {
        bool usable = true;
        // A triangle with any index out of range is skipped whole.
        for (int32_t v : t.vertices) usable = usable && v >= 0 && size_t(v) < count;
        if (!usable) continue;
        for (int32_t v : t.vertices) {
            const Vec3f& p = mesh.myVertices[size_t(v)];
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], double(p[a]));
                hi[a] = std::max(hi[a], double(p[a]));
            }
        }
        framing.hasModel = true;
    }
    if (!framing.hasModel) return framing;
    framing.center = (lo + hi) * 0.5;
    const Vec3d diagonal = hi - lo;
    // A 2 x 2 x 1 box has diagonal 3, so radius 1.5.
    framing.radius = 0.5 * std::sqrt(diagonal.dot(diagonal));
    return framing;
}

// sin(0.3927) is about 0.383, so radius 1 gives a distance of about 2.61 and a nearest point about
// 1.61 away.
double ModelFraming::viewDistance() const { return radius / std::sin(kDefaultFieldOfView / 2); }

bool ModelFraming::defaultAvatarClips() const
{
    // A radius of 0 (all vertices at one point) never counts as clipped.
    return hasModel && radius > 0 && viewDistance() - radius < kDefaultAvatarSize[0];
}

bool ModelFraming::defaultAvatarTooSmall() const
{
    return hasModel && viewDistance() - radius > kFarthestNearDistances * kDefaultAvatarSize[0] / 2;
}

std::array<float, 3> ModelFraming::avatarSize() const
{
    const double nearest = viewDistance() - radius;
    // A small model: the near plane (half the first value) at an eighth of
    // the distance to the model's nearest point. A large one: the near plane
    // grows with that distance from where the default one stops sufficing.
    double scale = 1.0;
    if (defaultAvatarClips())
        scale = nearest / 4 / kDefaultAvatarSize[0];
    else if (defaultAvatarTooSmall())
        scale = nearest / (kFarthestNearDistances * kDefaultAvatarSize[0] / 2);
    std::array<float, 3> size;
    for (int a = 0; a < 3; ++a) size[size_t(a)] = float(kDefaultAvatarSize[a] * scale);
    return size;
}
