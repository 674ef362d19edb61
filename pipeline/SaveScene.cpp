// Saving the output mesh through the exporter of the chosen format.

#include <filesystem>
#include <new>

#include "core/CompactMesh.h"
#include "core/TraceStream.h"
#include "export/MeshExporter.h"
#include "pipeline/MorvendixScene.h"
#include "pipeline/OutOfMemory.h"
#include "pipeline/StageResultTypes.h"
#include "texture/TextureExtractor.h"

namespace {

// The model file as the exporter names it.
std::string savedPath(const std::string& directory, const std::string& fileName)
{
    return directory.empty() ? fileName : (std::filesystem::path(directory) / fileName).string();
}

}  // namespace

bool MorvendixScene::saveX3DScene(const std::string& directory, const std::string& fileName, int format,
                                  int textureFormat, bool writeNormals)
{
    // The writers replace files only once everything is written, so there is
    // nothing to release.
    mySaveFailure.clear();
    const bool saved = runStageUnlessOutOfMemory(
        "saveX3DScene", myOutOfMemory,
        [&] { return runSaveX3DScene(directory, fileName, format, textureFormat, writeNormals); }, [] {});
    if (myOutOfMemory) {
        try {
            mySaveFailure = savedPath(directory, fileName) + ": out of memory";
        } catch (const std::bad_alloc&) {
            mySaveFailure.clear();
        }
    }
    return saved;
}

bool MorvendixScene::runSaveX3DScene(const std::string& directory, const std::string& fileName, int format,
                                     int textureFormat, bool writeNormals)
{
    trace("MorvendixScene::saveX3DScene(", fileName, ")");
    RefPointer<MeshExporter> exporter = createMeshExporter(format);
    if (!myOutputMesh) {
        mySaveFailure = savedPath(directory, fileName) + ": no reconstructed model to write";
        return false;
    }

    // The exporter writes the bake's own atlas, and only with the patches
    // of a texture format.
    MeshExporter::PatchList patches;
    if (myTextureExtractor) {
        exporter->setAtlasImage(myTextureExtractor->myAtlasImage);
        if (textureFormat != 0) patches = myTextureExtractor->myPatchImages;
    } else {
        exporter->setAtlasImage(nullptr);
    }
    const bool saved =
        exporter->exportMesh(myOutputMesh.get(), directory, fileName, patches, textureFormat, writeNormals);
    if (!saved) mySaveFailure = exporter->failure();
    return saved;
}
