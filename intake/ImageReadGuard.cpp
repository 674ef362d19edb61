#include "intake/ImageReadGuard.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include <Inventor/SbImage.h>
#include <Inventor/SbString.h>
#include <Inventor/SbVec2s.h>
#include <Inventor/errors/SoDebugError.h>

#include "intake/ChildSceneRead.h"
#include "intake/ImageDecodeChild.h"
#include "intake/ImageFileCheck.h"
#include "intake/ImageHeaderSize.h"

namespace {

std::mutex gRefusalLock;
std::string gRefusal;

// The session's decoder; one image at a time.
std::mutex gDecodeLock;
int gSessions = 0;
std::unique_ptr<ImageDecodeChild> gSessionDecoder;
long long gSessionImageBytes = 0;     // the pixels decoded while sessions last
long long gSessionMaxImageBytes = 0;

bool refusalNoted()
{
    const std::lock_guard<std::mutex> lock(gRefusalLock);
    return !gRefusal.empty();
}

DecodedImage decode(const std::string& path, long long claimedPixels)
{
    const std::lock_guard<std::mutex> lock(gDecodeLock);
    if (gSessions == 0) return decodeImageInChild(path, claimedPixels);
    if (!gSessionDecoder) gSessionDecoder = std::make_unique<ImageDecodeChild>();
    return gSessionDecoder->decode(path, claimedPixels);
}

// False when the session's images would pass its bound with these pixels.
bool sessionHasRoomFor(long long bytes)
{
    const std::lock_guard<std::mutex> lock(gDecodeLock);
    return gSessions == 0 || gSessionImageBytes + bytes <= gSessionMaxImageBytes;
}

// The same, and counts them when they fit.
bool takeSessionImageBytes(long long bytes)
{
    const std::lock_guard<std::mutex> lock(gDecodeLock);
    if (gSessions == 0) return true;
    if (gSessionImageBytes + bytes > gSessionMaxImageBytes) return false;
    gSessionImageBytes += bytes;
    return true;
}

std::string megabytes(long long bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

std::string pastTheBound(long long width, long long height, int components)
{
    const long long bytes = width * height * components;
    return "of " + std::to_string(width) + " x " + std::to_string(height) + " pixels of " +
           std::to_string(components) + " components (" + megabytes(bytes) +
           ") takes the images decoded for the scene past " + megabytes(gSessionMaxImageBytes);
}

bool sessionRefused()
{
    const std::lock_guard<std::mutex> lock(gDecodeLock);
    return gSessions > 0 && refusalNoted();
}

void noteRefusal(const std::string& path, const std::string& fault)
{
    const std::lock_guard<std::mutex> lock(gRefusalLock);
    if (gRefusal.empty()) gRefusal = "image \"" + path + "\" " + fault;
}

// Coin asks with the name it found on its search path first, then with the
// name as written; TRUE takes the file, whatever became of it, so that
// Coin's own decoding in this process never runs on it.
SbBool guardImageRead(const SbString& fileName, SbImage* image, void*)
{
    const std::string path = fileName.getString();
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return FALSE;  // not there: Coin reports it
    const std::string fault = imageFileFault(path);
    if (!fault.empty()) {
        noteRefusal(path, fault);
        return TRUE;
    }
    if (!imageDecoderLoaded()) return FALSE;  // Coin has no decoder either
    if (sessionRefused()) {
        image->setValue(SbVec2s(0, 0), 0, nullptr);
        return TRUE;
    }
    const ImageHeaderSize claim = readImageHeaderSize(path);
    // The header's claim is at most what the decoder makes of the image (the
    // checks above hold it within the limits): one that would take the
    // images kept past the bound is refused undecoded.
    if (claim.known && !sessionHasRoomFor(claim.width * claim.height * claim.components)) {
        noteRefusal(path, pastTheBound(claim.width, claim.height, claim.components));
        image->setValue(SbVec2s(0, 0), 0, nullptr);
        return TRUE;
    }
    // The trial load in a child watches the library's reading and traversals,
    // which take an image as they take no image; the decoder runs in a process
    // of its own in the program's read, which decodes every image anyway. So
    // the child counts what the header claims and decodes nothing: a scene
    // whose images would pass the bound is refused there at once.
    if (inChildLoad() && claim.known) {
        const long long claimed = claim.width * claim.height * claim.components;
        if (!takeSessionImageBytes(claimed)) noteRefusal(path, pastTheBound(claim.width, claim.height, claim.components));
        image->setValue(SbVec2s(0, 0), 0, nullptr);
        return TRUE;
    }
    const DecodedImage decoded = decode(path, claim.known ? claim.width * claim.height : -1);
    switch (decoded.outcome) {
    case DecodedImage::Outcome::Decoded: {
        // A header can claim less than the decoder makes.
        if (!takeSessionImageBytes((long long)decoded.width * decoded.height * decoded.components)) {
            noteRefusal(path, pastTheBound(decoded.width, decoded.height, decoded.components));
            image->setValue(SbVec2s(0, 0), 0, nullptr);
            return TRUE;
        }
        image->setValue(SbVec2s(short(decoded.width), short(decoded.height)), decoded.components,
                        decoded.pixels.data());
        return TRUE;
    }
    case DecodedImage::Outcome::Declined: {
        std::string reason = decoded.text;
        while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ' || reason.back() == '\n'))
            reason.pop_back();
        // Posted as the library posts an image it cannot read, so that a load
        // lists it among what it left out.
        SoDebugError::post("ImageReadGuard", "image \"%s\" cannot be decoded%s%s; its node stays without an image",
                           path.c_str(), reason.empty() ? "" : ": ", reason.c_str());
        image->setValue(SbVec2s(0, 0), 0, nullptr);
        return TRUE;
    }
    case DecodedImage::Outcome::Failed:
        break;
    }
    noteRefusal(path, decoded.text);
    image->setValue(SbVec2s(0, 0), 0, nullptr);
    return TRUE;
}

}  // namespace

void installImageReadGuard()
{
    static const bool installed = [] {
        SbImage::addReadImageCB(guardImageRead, nullptr);
        return true;
    }();
    (void)installed;
}

ImageDecodeSession::ImageDecodeSession(long long maxImageBytes)
{
    const std::lock_guard<std::mutex> lock(gDecodeLock);
    if (gSessions++ == 0) {
        gSessionImageBytes = 0;
        gSessionMaxImageBytes = maxImageBytes;
    }
}

ImageDecodeSession::~ImageDecodeSession()
{
    const std::lock_guard<std::mutex> lock(gDecodeLock);
    if (--gSessions == 0) gSessionDecoder.reset();
}

std::string takeImageReadRefusal()
{
    const std::lock_guard<std::mutex> lock(gRefusalLock);
    std::string refusal;
    refusal.swap(gRefusal);
    return refusal;
}
