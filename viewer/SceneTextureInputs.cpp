#include "viewer/SceneTextureInputs.h"

#include "scene/MorvendixScene.h"
#if __has_include("texture/TextureExtractor.h")
#include "texture/TextureExtractor.h"
#define MORVENDIL_HAS_TEXTURE_EXTRACTOR 1
#endif

SceneTextureInputs sceneTextureInputs(const MorvendixScene& scene)
{
    SceneTextureInputs inputs;
#ifdef MORVENDIL_HAS_TEXTURE_EXTRACTOR
    if (RefPointer<TextureExtractor> extractor = scene.getTextureExtractor()) {
        inputs.patches = extractor->myPatchImages;
        inputs.atlas = extractor->myAtlasImage;
    }
#else
    (void)scene;
#endif
    return inputs;
}
