// The run's progress callback and the simplification's cancel check.

#include "core/TraceStream.h"
#include "pipeline/MorvendixScene.h"
#include "scene/ProgressCallback.h"

void MorvendixScene::setProgressCallback(RefPointer<ProgressCallback> callback)
{
    myProgressCallback = std::move(callback);
}

// A refused report sets myCancelled and finishes the callback; the flag stays set until
// runSimplify clears it, so every later call returns false.
bool MorvendixScene::checkProgress(float fraction)
{
    if (myProgressCallback && !myProgressCallback->progress(fraction)) {
        myCancelled = true;
        trace("MorvendixScene::checkProgress(): CANCELED");
        myProgressCallback->finish();
    }
    return !myCancelled;
}
