// The scene's statistics text. Loading calls it at the points where the
// text changes; the text itself is built together with the processing stages.

#include "scene/MorvendixScene.h"

void MorvendixScene::updateSceneInfo()
{
}
