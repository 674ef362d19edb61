#pragma once
// Complete types of the stage results a scene holds, for the code that
// releases them: the reconstruction tool (released through its virtual
// destructor) and the texture baker (inline destructor).

#include "reconstruction/DualContourOctreeTool.h"
#include "texture/TextureExtractor.h"
