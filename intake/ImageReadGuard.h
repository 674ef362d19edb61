#pragma once
// Coin hands every image file it is about to decode (the textures, images
// and bump maps of text and binary scenes alike) to this guard first. A file
// that imageFileFault refuses is not decoded (the node is left without an
// image) and is noted, so that the load refuses the scene naming it.

#include <string>

// Installs the guard once; later calls do nothing.
void installImageReadGuard();

// The first refusal since the last call, as `image "PATH" ...`, and forgets
// it; empty when none.
std::string takeImageReadRefusal();
