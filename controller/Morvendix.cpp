#include "controller/Morvendix.h"

#include <Inventor/SoDB.h>

#include "core/TraceStream.h"
#include "pipeline/MorvendixScene.h"
#include "viewer/MorvendixView.h"

Morvendix* gMorvendix = nullptr;

namespace {

// The scene's stages, called where the scene has them.
template <class Scene>
bool resampleScene(Scene& scene, int resolution, int quality)
{
    if constexpr (requires { scene.resample(resolution, quality, 8); })
        return scene.resample(resolution, quality, 8);
    else
        return false;
}
template <class Scene>
bool simplifyScene(Scene& scene, float precision)
{
    if constexpr (requires { scene.simplify(precision); })
        return scene.simplify(precision);
    else
        return false;
}
template <class Scene>
bool computeSceneTexture(Scene& scene, int textureSize, int samplingRate, int textureQuality, bool shadows)
{
    if constexpr (requires { scene.computeTexture(textureSize, samplingRate, textureQuality, shadows); })
        return scene.computeTexture(textureSize, samplingRate, textureQuality, shadows);
    else
        return false;
}

}  // namespace

Morvendix* Morvendix::instance()
{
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
    myScenes.shrink_to_fit();
    myView = nullptr;
}

void Morvendix::init()
{
    trace("Morvendix::init()");
    SoDB::init();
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
    freeData();
    RefPointer<MorvendixScene> scene = new MorvendixScene;
    if (!scene->readInventorScene(path)) return false;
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
    return scene && resampleScene(*scene, resolution, quality);
}

bool Morvendix::simplify(float precision)
{
    trace("Morvendix::simplify()");
    RefPointer<MorvendixScene> scene = getScene();
    return scene && simplifyScene(*scene, precision);
}

bool Morvendix::computeTexture(int textureSize, int samplingRate, int textureQuality, bool shadows)
{
    trace("Morvendix::computeTexture()");
    RefPointer<MorvendixScene> scene = getScene();
    return scene && computeSceneTexture(*scene, textureSize, samplingRate, textureQuality, shadows);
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
