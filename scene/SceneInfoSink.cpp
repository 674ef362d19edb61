/*
 * Holds the registered sink that instance returns; null until registered.
 */
#include "scene/SceneInfoSink.h"

SceneInfoSink* gSceneInfoSink = nullptr;

SceneInfoSink* SceneInfoSink::instance()
{
    return gSceneInfoSink;
}
