#pragma once
// Coin hands every image file it is about to decode (the textures, images
// and bump maps of text and binary scenes alike) to this guard, which takes
// the decoding over: a file that imageFileFault refuses is not decoded, and
// any other is decoded in a child process (scene/ImageDecodeChild.h), so
// that no image can crash or hang the program. A refused file, or one whose
// decoding crashed, looped or ran out of memory, leaves the node without an
// image and is noted, so that the load refuses the scene naming it. A file
// the decoder declines leaves the node without an image, as Coin would.

#include <string>

// Installs the guard once; later calls do nothing.
void installImageReadGuard();

// While one exists (a load's read of its file), the images are decoded by
// one child process, ended with the last session; without one each image
// gets a child of its own. Once an image has been refused, the session
// decodes no more (the scene is refused anyway). The library keeps every
// image it is handed: the pixels of all images decoded while sessions last
// are bounded (the first session's bound holds), and the image that would
// pass the bound is refused, named with its size: undecoded when the size
// its header claims would pass it, or else by what the decoder made of it.
class ImageDecodeSession {
public:
    static constexpr long long kMaxImageBytes = 1024LL << 20;  // two images at the largest size

    explicit ImageDecodeSession(long long maxImageBytes = kMaxImageBytes);
    ~ImageDecodeSession();
    ImageDecodeSession(const ImageDecodeSession&) = delete;
    ImageDecodeSession& operator=(const ImageDecodeSession&) = delete;
};

// The first refusal since the last call, as `image "PATH" ...`, and forgets
// it; empty when none.
std::string takeImageReadRefusal();
