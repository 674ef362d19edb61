#include "intake/InventorLibrary.h"

#include <dlfcn.h>

#include <cstdlib>

#include <Inventor/SoDB.h>
#include <Inventor/SoInteraction.h>

#include "intake/ClassFieldTables.h"
#include "intake/ImageReadGuard.h"
#include "intake/NurbsTessellation.h"

namespace {

// The development link name first, then the run-time names of the releases
// Coin 4 works with.
constexpr const char* kDecoderNames[] = {"libsimage.so", "libsimage.so.20", "libsimage.so.1"};

const char* loadableDecoderName()
{
    static const char* found = [] () -> const char* {
        if (const char* chosen = std::getenv("COIN_SIMAGE_LIBNAME"); chosen && *chosen) {
            if (void* handle = dlopen(chosen, RTLD_LAZY | RTLD_LOCAL)) {
                dlclose(handle);
                return chosen;
            }
        }
        for (const char* name : kDecoderNames) {
            if (void* handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL)) {
                dlclose(handle);
                return name;
            }
        }
        return nullptr;
    }();
    return found;
}

}  // namespace

bool imageDecoderAvailable() { return loadableDecoderName() != nullptr; }

const char* imageDecoderLibraryName() { return loadableDecoderName(); }

void initInventorLibrary()
{
    // Coin looks the decoder up when it first decodes an image, so the name
    // is chosen even when someone else initialised the database already.
    static const bool named = [] {
        const char* chosen = std::getenv("COIN_SIMAGE_LIBNAME");
        if (chosen && *chosen) return true;
        const char* name = loadableDecoderName();
        return name && setenv("COIN_SIMAGE_LIBNAME", name, 1) == 0;
    }();
    (void)named;
    if (!SoDB::isInitialized()) SoDB::init();
    // The database alone reads neither node kits nor draggers and
    // manipulators; this also initialises the kits. It runs even when the
    // database was initialised elsewhere, and again does nothing.
    SoInteraction::init();
    recordClassFieldTables();
    installOffscreenContextProvider();
    installImageReadGuard();
}
