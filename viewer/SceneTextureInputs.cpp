/*
 * Copies the scene's texture-bake patch images and atlas into a value for drawing; both stay empty
 * when the scene has no extractor.
 */
#include "viewer/SceneTextureInputs.h"

#include "pipeline/MorvendixScene.h"
#include "texture/TextureExtractor.h"

SceneTextureInputs sceneTextureInputs(const MorvendixScene& scene)
{
    SceneTextureInputs inputs;
    if (RefPointer<TextureExtractor> extractor = scene.getTextureExtractor()) {
        inputs.patches = extractor->myPatchImages;
        inputs.atlas = extractor->myAtlasImage;
    }
    return inputs;
}
