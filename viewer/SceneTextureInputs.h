#pragma once
// What the drawing of the output mesh needs from the scene's texture bake.

#include <vector>

#include "core/Image.h"
#include "core/RefPointer.h"

class MorvendixScene;

struct SceneTextureInputs {
    std::vector<RefPointer<Image>> patches;  // the bake's patch list; empty without a bake
    RefPointer<Image> atlas;                 // the bake's own atlas; null without one
};

SceneTextureInputs sceneTextureInputs(const MorvendixScene& scene);
