#pragma once
// Complete types of the stage results a scene holds, for the code that
// releases them. Releasing goes through the reconstruction tool's virtual
// destructor and the baker's inline one, so the scene library needs no link
// to the stage libraries; the stages themselves are built in the pipeline
// library.

#include "reconstruction/DualContourOctreeTool.h"
#include "texture/TextureExtractor.h"
