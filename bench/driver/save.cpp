// Stage "save": writes the output mesh of the earlier stages (slot
// "compactMesh") as the save command does, with the bake's patches and atlas
// (slot "textureExtractor") when there are any, and reports time and size.

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "bench/driver/Driver.h"
#include "core/CompactMesh.h"
#include "core/NumberFormat.h"
#include "core/RefPointer.h"
#include "core/TexturedMesh.h"
#include "export/MeshExporter.h"
#if __has_include("texture/TextureExtractor.h")
#include "texture/TextureExtractor.h"
// Defined only when the extractor header is present; without it, save never looks at the
// "textureExtractor" slot and writes neither patches nor an atlas.
#define MORVENDIL_SAVE_HAS_TEXTURE 1
#endif

namespace {

DriverValueOption saveOption("--save");
DriverValueOption formatOption("--format");
DriverValueOption textureFormatOption("--texture-format");

// Returns firstCode plus the index of the matching name, or -1 when no name matches. For example,
// "x3d" is at index 2, so it maps to kExportInventor + 2. This assumes the codes follow the names'
// order.
int codeOf(const std::string& value, const char* const names[], int count, int firstCode)
{
    for (int i = 0; i < count; ++i)
        if (value == names[i]) return firstCode + i;
    return -1;
}

// A missing file or any other error counts as 0 bytes rather than as a failure.
uintmax_t sizeOf(const std::filesystem::path& path)
{
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

int runSave(DriverContext& context)
{
    std::string path, formatName = "vrml97", textureName = "none";
    // All save options are taken before --save is checked, so they are consumed even when nothing
    // is written.
    const bool wanted = context.take("--save", &path);
    context.take("--format", &formatName);
    context.take("--texture-format", &textureName);
    bool writeNormals = true;
    if (context.takeSwitch("--no-normals")) writeNormals = false;
    // Checked last, so --normals wins when both switches are given; normals are on by default.
    if (context.takeSwitch("--normals")) writeNormals = true;
    if (!wanted) return 0;

    static const char* const formats[] = {"inventor", "vrml97", "x3d"};
    static const char* const textures[] = {"none", "png", "jpeg"};
    // Names are checked only when --save is given; an unknown format or texture format exits with
    // 2.
    const int format = codeOf(formatName, formats, 3, kExportInventor);
    const int textureFormat = codeOf(textureName, textures, 3, kTextureNone);
    if (format < 0 || textureFormat < 0) {
        std::fprintf(stderr, "morvendil-bench: save: --format inventor|vrml97|x3d, --texture-format none|png|jpeg\n");
        return 2;
    }

    auto meshSlot = context.slots.find("compactMesh");
    const RefPointer<CompactMesh>* mesh =
        meshSlot == context.slots.end() ? nullptr : std::any_cast<RefPointer<CompactMesh>>(&meshSlot->second);
    // Exits with 1 when no stage stored an output mesh, or when the stored pointer is null.
    if (!mesh || !*mesh) {
        std::fprintf(stderr, "morvendil-bench: save: no output mesh (no earlier stage made one)\n");
        return 1;
    }

    MeshExporter::PatchList patches;
    RefPointer<Image> atlas;
#ifdef MORVENDIL_SAVE_HAS_TEXTURE
    auto textureSlot = context.slots.find("textureExtractor");
    if (textureSlot != context.slots.end()) {
        if (auto* extractor = std::any_cast<RefPointer<TextureExtractor>>(&textureSlot->second); extractor && *extractor) {
            // As the save command: no texture format, no patches.
            if (textureFormat != kTextureNone) patches = (*extractor)->myPatchImages;
            // The atlas is passed even when the texture format is none; only the patch list is
            // left empty then.
            atlas = (*extractor)->myAtlasImage;
        }
    }
#endif

    const std::filesystem::path target(path);
    RefPointer<MeshExporter> exporter = createMeshExporter(format);
    exporter->setAtlasImage(atlas);
    const double start = driverSeconds();
    // PATH is split into its parent directory and file name; for a bare "out.wrl" the directory
    // string is empty.
    const bool ok = exporter->exportMesh(mesh->get(), target.parent_path().string(), target.filename().string(),
                                         patches, textureFormat, writeNormals);
    const double seconds = driverSeconds() - start;
    if (!ok) {
        std::fprintf(stderr, "morvendil-bench: save: cannot write %s\n", path.c_str());
        return 1;
    }
    // The size is measured at the exporter's own file path. The image beside it, at that path plus
    // ".jpg" or ".png", is added only for a textured mesh with a texture format.
    uintmax_t bytes = sizeOf(exporter->myFilePath);
    if (textureFormat != kTextureNone && isTexturedMesh(patches, atlas.get(), **mesh))
        bytes += sizeOf(exporter->myFilePath + (textureFormat == kTextureJPEG ? ".jpg" : ".png"));
    std::printf("bench: save seconds=%s bytes=%ju\n", formatFixed(seconds, 3).c_str(), bytes);
    std::fflush(stdout);
    return 0;
}

// Order 500 runs this stage after resample (200) and simplify (300).
DriverStageRegistration registration(
    500, "save", runSave,
    "--save PATH [--format inventor|vrml97|x3d] [--texture-format none|png|jpeg] [--normals|--no-normals]"
    "   write the output mesh");

}  // namespace
