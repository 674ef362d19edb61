#pragma once
// Where a VRML97/X3D client must stand to see the whole written model, and
// whether the client's default avatar would clip it. A client frames a model
// by fitting its bounding sphere into the default field of view and puts its
// near clipping plane a fraction of the avatar size in front of the eye; a
// model small against the default avatar (0.25) vanishes behind that plane,
// and the depth buffer steps (which grow with the square of the distance over
// the near distance) of a model large against it are too coarse to tell its
// front faces from its back ones.

#include <array>

#include "core/CompactMesh.h"
#include "core/Vec.h"

struct ModelFraming {
    static constexpr double kDefaultFieldOfView = 0.785398;  // radians, the viewpoint default
    static constexpr double kDefaultAvatarSize[3] = {0.25, 1.6, 0.75};
    // How many times the usual near distance (half the avatar size) the
    // model's nearest point may lie away: a 24-bit depth buffer keeps about
    // 2000 steps over the depth of a model framed at that distance.
    static constexpr double kFarthestNearDistances = 4096;

    // The sphere around the box of the vertices that the triangles use;
    // none when no triangle has three vertices in range.
    static ModelFraming of(const CompactMesh& mesh);

    bool hasModel = false;
    Vec3d center{0, 0, 0};
    double radius = 0;

    // Distance from the centre at which the sphere just fills the default
    // field of view.
    double viewDistance() const;
    // Whether the default avatar would clip the framed model: its nearest
    // point lies closer than the default avatar size (twice the usual near
    // distance, so that clients with a somewhat farther near plane see it too).
    bool defaultAvatarClips() const;
    // Whether the framed model's nearest point lies farther than
    // kFarthestNearDistances usual near distances of the default avatar.
    bool defaultAvatarTooSmall() const;
    // Whether avatarSize() differs from the default.
    bool scalesAvatar() const { return defaultAvatarClips() || defaultAvatarTooSmall(); }
    // The avatar size to write: the default one; where that clips the model,
    // the default scaled so that its near plane lies well in front of the
    // framed model; where it is too small, scaled so that the nearest point
    // lies kFarthestNearDistances near distances away.
    std::array<float, 3> avatarSize() const;
};
