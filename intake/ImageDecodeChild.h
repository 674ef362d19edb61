#pragma once
// Decoding image files in a forked child process. The image decoder
// behind Coin trusts the file: a damaged one can make it crash, abort on an
// assertion or a double free, or loop for ever; in a child that costs only
// the child, and the pixels come back over a socket.
//
// fork() copies only the calling thread, and the program has others (the
// toolkit's, worker pools). The child therefore runs nothing but the decoder
// (the image libraries, the allocator and stdio, which glibc keeps usable
// across fork) and system calls; the decoder library is loaded and bound in
// the parent beforehand.

#include <string>
#include <vector>

struct ImageDecodeLimits {
    // The decoder's result: anything larger is not taken.
    int maxSide = 16384;
    long long maxPixels = 1LL << 27;
    // The child is ended when it has run this long (processor time) without
    // reading a byte, taking memory or handing back a pixel: it loops. A
    // decoder at work on an image of any size does one of these all along.
    unsigned stallSeconds = 2;
    // And when the whole decode takes longer than this, and one second more
    // per 2^22 pixels the header claims.
    unsigned minimumSeconds = 20;
    // Memory the child may take on top of what it shares with the program:
    // this much and so many bytes per pixel the header claims.
    long long minimumMemoryBytes = 512LL << 20;
    long long memoryBytesPerPixel = 16;
};

struct DecodedImage {
    enum class Outcome {
        Decoded,   // width x height pixels of `components` bytes, rows bottom up
        Declined,  // the decoder returned no image; `text` is its reason
        Failed,    // the child crashed, looped or ran out of memory; `text` says which
    };
    Outcome outcome = Outcome::Failed;
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<unsigned char> pixels;
    std::string text;
};

// True when the decoder library can be loaded here.
bool imageDecoderLoaded();

// One child process that decodes images one after another, started at the
// first image (and again after one that ended it), ended with the object.
// The child is a copy of the program as it was when forked, so it lives no
// longer than a load. Not for use by two threads at once.
class ImageDecodeChild {
public:
    explicit ImageDecodeChild(const ImageDecodeLimits& limits = {});
    ~ImageDecodeChild();
    ImageDecodeChild(const ImageDecodeChild&) = delete;
    ImageDecodeChild& operator=(const ImageDecodeChild&) = delete;

    // Decodes `path`. `claimedPixels` is what the file's header claims
    // (negative when unknown: the limit is assumed); it scales the time and
    // memory the decoder gets. A Failed text reads on from the image's name:
    // "could not be decoded: the decoder crashed on it (signal 6, Aborted)".
    DecodedImage decode(const std::string& path, long long claimedPixels);

private:
    bool start(std::string& why);
    void stop();

    ImageDecodeLimits myLimits;
    int myPid = -1;
    int myRequests = -1;  // paths to the child
    int myResults = -1;   // results from it
    long long myResidentKbAtStart = 0;
};

// One image in a child of its own.
DecodedImage decodeImageInChild(const std::string& path, long long claimedPixels,
                                const ImageDecodeLimits& limits = {});
