#pragma once
// Complete types of the stage results a scene holds, for the code that
// releases them. The reconstruction tool and the texture baker live in
// libraries that join the build later; until then a scene only ever holds
// null references to them, and these minimal counted stand-ins let it
// release those references.

#include <cstdint>

#if __has_include("reconstruction/DualContourOctreeTool.h")
#include "reconstruction/DualContourOctreeTool.h"
#else
class DualContourOctreeTool {
public:
    virtual ~DualContourOctreeTool() = default;
    int32_t myRefCount = 0;
};
#endif

#if __has_include("texture/TextureExtractor.h")
#include "texture/TextureExtractor.h"
#else
class TextureExtractor {
public:
    virtual ~TextureExtractor() = default;
    int32_t myRefCount = 0;
};
#endif
