#pragma once
// Scenes with chosen boxes for viewer tests, without reading a file.

#include "scene/MorvendixScene.h"
#include "viewer/Trackball.h"

namespace view_test {

// A scene measured as the box [origin, origin + size] (model and scene box alike).
inline RefPointer<MorvendixScene> boxScene(double ox, double oy, double oz, double sx, double sy, double sz)
{
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    const double origin[3] = {ox, oy, oz}, size[3] = {sx, sy, sz};
    for (int i = 0; i < 3; ++i) {
        scene->mySceneOrigin[i] = scene->myModelOrigin[i] = origin[i];
        scene->mySceneSize[i] = scene->myModelSize[i] = size[i];
    }
    return scene;
}

// Every test starts from the state of a fresh process.
inline void resetTrackball()
{
    trackballState() = TrackballState();
}

}  // namespace view_test
