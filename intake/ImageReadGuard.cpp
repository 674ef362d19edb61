#include "intake/ImageReadGuard.h"

#include <mutex>
#include <string>

#include <Inventor/SbImage.h>
#include <Inventor/SbString.h>

#include "intake/ImageFileCheck.h"

namespace {

std::mutex gRefusalLock;
std::string gRefusal;

SbBool guardImageRead(const SbString& fileName, SbImage*, void*)
{
    const std::string path = fileName.getString();
    const std::string fault = imageFileFault(path);
    if (fault.empty()) return FALSE;  // the decoder reads it
    const std::lock_guard<std::mutex> lock(gRefusalLock);
    if (gRefusal.empty()) gRefusal = "image \"" + path + "\" " + fault;
    return TRUE;  // taken: the decoder never sees it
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

std::string takeImageReadRefusal()
{
    const std::lock_guard<std::mutex> lock(gRefusalLock);
    std::string refusal;
    refusal.swap(gRefusal);
    return refusal;
}
