#pragma once
// Start-up of the Open Inventor library for reading scenes.

// Initialises the scene database with the node kit, dragger and manipulator
// classes once (later calls do nothing). Coin loads its image decoder
// (libsimage) by name at run time; when no name was chosen through
// COIN_SIMAGE_LIBNAME, the first name under which the decoder really loads is
// chosen here, so texture files decode also where only the versioned library
// is installed. The library's offscreen contexts (for
// NURBS tessellation) come from intake/NurbsTessellation.h; every image file
// goes past intake/ImageReadGuard.h before it is decoded.
void initInventorLibrary();

// True when the image decoder can be loaded; without it texture files are
// not decoded and textured shapes load untextured.
bool imageDecoderAvailable();

// The name under which the image decoder loads (the one Coin is given), or
// null when it cannot be loaded.
const char* imageDecoderLibraryName();
