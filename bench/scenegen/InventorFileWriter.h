#pragma once
// Writes generated shapes as an Open Inventor 2.1 ASCII file. The file is
// written beside the target under a temporary name and renamed into place
// only when complete, so a failed run never leaves a truncated scene.

#include "GeneratedShape.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// An image for the SFImage field of a Texture2 node; rows run bottom-up.
struct InlineImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 3;       // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    std::vector<uint8_t> pixels;  // width * height * components bytes
};

// A checkerboard of colour gradients, so that baked textures show structure.
InlineImage makeTestImage(int32_t size, int32_t components);

struct SceneDescription {
    std::string comment;                // written as comment lines after the header
    std::vector<GeneratedShape> shapes;
    const InlineImage* texture = nullptr;  // applied to the shapes that have texture coordinates
};

int64_t triangleCount(const SceneDescription& scene);

// Writes the scene; on failure returns false with a message in error and
// leaves no file behind (an existing file at path stays as it was).
bool writeInventorFile(const std::filesystem::path& path, const SceneDescription& scene, std::string& error);
