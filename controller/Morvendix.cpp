/*
 * Implements the controller. instance() creates one Morvendix on first call, and its constructor
 * initialises Open Inventor and builds the private view. openFile and setScene first empty the
 * scene list, so right after either one the list holds exactly the new scene, and setScene also
 * hands that scene to the view. resample, simplify and computeTexture act on the front scene
 * through getScene and return false when the list is empty.
 */
#include "controller/Morvendix.h"

#include <Inventor/SoDB.h>

#include "core/TraceStream.h"
#include "pipeline/MorvendixScene.h"
#include "viewer/MorvendixView.h"

Morvendix* gMorvendix = nullptr;

Morvendix* Morvendix::instance()
{
    // The first call constructs the controller. Every later call returns that same object.
    if (!gMorvendix) gMorvendix = new Morvendix;
    return gMorvendix;
}

bool Morvendix::hasInstance() { return gMorvendix != nullptr; }

Morvendix::Morvendix()
{
    trace("Morvendix::Morvendix()");
    init();
}

Morvendix::~Morvendix()
{
    trace("Morvendix::~Morvendix()");
    freeData();
    // clear() in freeData keeps the vector's capacity, and this call asks for that storage to be
    // released as well.
    myScenes.shrink_to_fit();
    myView = nullptr;
}

void Morvendix::init()
{
    trace("Morvendix::init()");
    SoDB::init();
    // The guard keeps an existing view when init runs again, so a second call does not replace the
    // view and the scene it holds.
    if (!myView) myView = new MorvendixView;
}

void Morvendix::freeData()
{
    trace("Morvendix::freeData()");
    myScenes.clear();
}

bool Morvendix::openFile(const std::string& path)
{
    trace("Morvendix::openFile( ", path, " )");
    // The current scene is dropped before reading. A failed read therefore leaves the list empty,
    // while the view still holds whatever scene it was last given.
    freeData();
    myLastLoadFailure.clear();
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    if (!scene->readInventorScene(path)) {
        myLastLoadFailure = scene->loadFailure();
        return false;
    }
    setScene(scene);
    return true;
}

void Morvendix::setScene(RefPointer<MorvendixScene> scene)
{
    trace("Morvendix::setScene()");
    freeData();
    myScenes.push_back(scene);
    if (myView) myView->setScene(scene);
}

RefPointer<MorvendixScene> Morvendix::getScene()
{
    trace("Morvendix::getScene()");
    // An empty list gives a null pointer, which resample, simplify and computeTexture test before
    // they call the scene.
    return myScenes.empty() ? RefPointer<MorvendixScene>() : myScenes.front();
}

std::vector<RefPointer<MorvendixScene>>* Morvendix::getScenes()
{
    trace("Morvendix::getScenes()");
    return &myScenes;
}

bool Morvendix::resample(int resolution, int quality)
{
    trace("Morvendix::resample()");
    RefPointer<MorvendixScene> scene = getScene();
    // The && returns false before the call when there is no scene. The third argument is fixed at
    // 8 whatever the caller asks for.
    return scene && scene->resample(resolution, quality, 8);
}

bool Morvendix::simplify(float precision)
{
    trace("Morvendix::simplify()");
    RefPointer<MorvendixScene> scene = getScene();
    return scene && scene->simplify(precision);
}

bool Morvendix::computeTexture(int textureSize, int samplingRate, int textureQuality, bool shadows)
{
    trace("Morvendix::computeTexture()");
    RefPointer<MorvendixScene> scene = getScene();
    return scene && scene->computeTexture(textureSize, samplingRate, textureQuality, shadows);
}

bool Morvendix::exportInventor()
{
    trace("Morvendix::exportInventor()");
    return false;
}

bool Morvendix::quit()
{
    trace("Morvendix::quit()");
    freeData();
    return true;
}
