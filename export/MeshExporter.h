#pragma once
// The common frame of the model writers: one model file of the output mesh,
// optionally with per-face normals and the texture atlas written beside it.

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/CompactMesh.h"
#include "core/Image.h"
#include "core/RefPointer.h"

class ReplacingFile;

// File format codes of the export settings.
enum ExportFormat { kExportInventor = 1, kExportVRML97 = 2, kExportX3D = 3 };
enum TextureFileFormat { kTextureNone = 0, kTexturePNG = 1, kTextureJPEG = 2 };

class MeshExporter {
public:
    using PatchList = std::vector<RefPointer<Image>>;

    // The atlas starts as the process-wide gAtlasImage.
    MeshExporter();
    MeshExporter(const MeshExporter&) = delete;
    MeshExporter& operator=(const MeshExporter&) = delete;

    // Writes `mesh` to directory/fileName (an empty directory is the current
    // one). The texture is written, as fileName + ".png" or ".jpg" beside
    // the model, only when textureFormat is not 0 and the mesh is textured
    // (core/TexturedMesh.h: `patches` not empty, an atlas, complete texture
    // coordinates). Existing files are replaced only when every file was
    // written completely, the atlas before the model; true then. A link is
    // written through, and a path taken by anything but a regular file fails
    // the save (export/ReplacingFile.h).
    virtual bool exportMesh(const CompactMesh* mesh, const std::string& directory, const std::string& fileName,
                            const PatchList& patches, int textureFormat, bool writeNormals) = 0;
    virtual ~MeshExporter();

    // Why the last exportMesh failed, as one line for the user: the file
    // that could not be written (the model's or the image's path, as the
    // caller named the folder) and the reason, the system's where a system
    // call failed: "/out/model.wrl: No space left on device". Empty after an
    // export that succeeded.
    const std::string& failure() const { return myFailure; }

    // The atlas a textured export writes: the bake's own atlas (null: the
    // mesh is treated as untextured).
    void setAtlasImage(RefPointer<Image> atlas) { myAtlasImage = std::move(atlas); }

    // The texture file name for `fileName`: ".jpg" appended for JPEG, ".png"
    // for any other code.
    static std::string textureFileName(const std::string& fileName, int textureFormat);
    // `name` with every byte outside the URI unreserved characters
    // (A-Z a-z 0-9 - . _ ~) written as %XX, so that it stays one relative URL
    // that resolves to the file of that name.
    static std::string percentEncode(const std::string& name);

    int32_t myRefCount = 0;
    std::string myDirectory;
    std::string myFileName;
    std::string myFilePath;

protected:
    // The steps every writer shares; `startTrace` names the operation. The
    // atlas is written right after the appearance of a textured model.
    bool exportSteps(const std::string& startTrace, const CompactMesh* mesh, const std::string& directory,
                     const std::string& fileName, const PatchList& patches, int textureFormat, bool writeNormals);

    virtual bool writeHeader(const CompactMesh& mesh, const PatchList& patches, std::ostream& out,
                             bool writeNormals) = 0;
    virtual bool writeAppearance(const CompactMesh& mesh, const PatchList& patches, std::ostream& out,
                                 int textureFormat) = 0;
    virtual bool writeGeometry(const CompactMesh& mesh, const PatchList& patches, std::ostream& out,
                               int textureFormat, bool writeNormals) = 0;
    // Written after the geometry.
    virtual const char* finalText() const = 0;

    // The header comment lines of the element counts, each line starting
    // with `commentStart`: vertices, normals if written, triangles and
    // texture coordinates if textured.
    void writeCountComments(std::ostream& out, const CompactMesh& mesh, const std::string& commentStart,
                            bool writeNormals) const;

    // Writes the atlas to its temporary file (committed with the model);
    // false when the image writer failed.
    bool writeAtlasImage(int textureFormat);

    RefPointer<Image> myAtlasImage;
    // Valid during an export:
    bool myTextured = false;         // the textured form is written
    std::string myTextureUrl;        // the image's name as written in the model file
    std::string myTextureBaseName;   // the image's plain file name
    std::unique_ptr<ReplacingFile> myPendingImage;
    std::string myFailure;
};

// The writer for an ExportFormat code: Open Inventor for 1, X3D for 3,
// VRML97 for any other code.
RefPointer<MeshExporter> createMeshExporter(int exportFormat);
