#pragma once
// The process-wide controller between the shell and the processing core: it
// initialises Open Inventor, opens model files into scenes and hands every
// opened scene to a private view that is never shown.

#include <string>
#include <vector>

#include "core/RefPointer.h"

class MorvendixScene;
class MorvendixView;

class Morvendix {
public:
    // The controller, created (and initialised) on first use.
    static Morvendix* instance();
    static bool hasInstance();

    Morvendix(const Morvendix&) = delete;
    Morvendix& operator=(const Morvendix&) = delete;

    virtual ~Morvendix();
    // Initialises the Open Inventor database and creates the private view once.
    virtual void init();
    // Drops every scene of the list; the private view keeps its scene.
    virtual void freeData();
    // Reads the file into a new scene that becomes the only one; false (and
    // no scene) when it cannot be read.
    virtual bool openFile(const std::string& path);
    // Why the last openFile failed (MorvendixScene::loadFailure); empty after
    // one that succeeded.
    const std::string& lastLoadFailure() const { return myLastLoadFailure; }
    // The current scene's stages (resample with precision 8); false without
    // a scene.
    virtual bool resample(int resolution, int quality);
    virtual bool simplify(float precision);
    virtual bool computeTexture(int textureSize, int samplingRate, int textureQuality, bool shadows);
    // Not supported: always false.
    virtual bool exportInventor();
    virtual RefPointer<MorvendixScene> getScene();
    virtual std::vector<RefPointer<MorvendixScene>>* getScenes();
    virtual bool quit();
    virtual void setScene(RefPointer<MorvendixScene> scene);

    RefPointer<MorvendixView> myView;
    std::vector<RefPointer<MorvendixScene>> myScenes;
    std::string myLastLoadFailure;

protected:
    Morvendix();
};

extern Morvendix* gMorvendix;
