#pragma once
// Whether the shape a triangle traversal is at shows its faces as surfaces.
// The library's triangle traversal hands over the triangles of every shape
// whatever the draw style in force, while its drawing shows a shape under
// LINES as its edges, under POINTS as its vertices and under INVISIBLE not
// at all: none of these is a surface to rebuild. The state's draw style
// already follows separators and the override flag.

#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/elements/SoDrawStyleElement.h>

inline bool drawsFilledFaces(SoCallbackAction* action)
{
    return SoDrawStyleElement::get(action->getState()) == SoDrawStyleElement::FILLED;
}
