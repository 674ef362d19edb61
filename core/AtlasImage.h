#pragma once
// The texture atlas of the last bake, shared by the baker that publishes it,
// the exporters and the viewer. Null when no atlas exists (none baked yet, or
// the last bake was cancelled or failed).

#include "core/Image.h"
#include "core/RefPointer.h"

extern RefPointer<Image> gAtlasImage;
