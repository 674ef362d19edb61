#pragma once
// NURBS surfaces in a scene.
//
// Coin tessellates NURBS shapes through the GLU NURBS renderer, which makes
// OpenGL calls even when it only tessellates, so the library asks for an
// offscreen context around every tessellation. Its own X11 offscreen code
// dereferences a null display when DISPLAY is unset and ends the process
// through the default X error handler when the server refuses its context
// (as Xvfb does). This program hands the library its own provider instead: a
// GLX pbuffer context on the display named by DISPLAY, created with the X
// errors caught, shared by all shapes, and no context at all when none can
// be had, in which case the library skips the shape.

#include <string>

class SoNode;

// Makes the library take its offscreen contexts from this program's
// provider; once per process (later calls do nothing).
void installOffscreenContextProvider();

// Whether an offscreen context can be created and made current here.
bool offscreenContextAvailable();

// Empty when the library can tessellate every NURBS surface below root (or
// there is none); otherwise a message naming the first surface (its type and,
// when it has one, its name) and why it cannot be tessellated.
std::string findUntessellatableNurbsSurface(SoNode* root);
