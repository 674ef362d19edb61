#include "export/ModelFraming.h"

#include <algorithm>
#include <cmath>
#include <limits>

ModelFraming ModelFraming::of(const CompactMesh& mesh)
{
    ModelFraming framing;
    Vec3d lo(std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
             std::numeric_limits<double>::max());
    Vec3d hi = lo * -1.0;
    const size_t count = mesh.myVertices.size();
    for (const CompactTriangle& t : mesh.myTriangles) {
        bool usable = true;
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
    framing.radius = 0.5 * std::sqrt(diagonal.dot(diagonal));
    return framing;
}

double ModelFraming::viewDistance() const { return radius / std::sin(kDefaultFieldOfView / 2); }

bool ModelFraming::defaultAvatarClips() const
{
    return hasModel && radius > 0 && viewDistance() - radius < kDefaultAvatarSize[0];
}

std::array<float, 3> ModelFraming::avatarSize() const
{
    // The near plane (half the first value) at an eighth of the distance to
    // the model's nearest point.
    const double scale = defaultAvatarClips() ? (viewDistance() - radius) / 4 / kDefaultAvatarSize[0] : 1.0;
    std::array<float, 3> size;
    for (int a = 0; a < 3; ++a) size[size_t(a)] = float(kDefaultAvatarSize[a] * scale);
    return size;
}
