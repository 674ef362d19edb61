#pragma once
// The output mesh as an Open Inventor 2.1 ASCII file: one Separator with
// coordinates, optional face normals, texture and an IndexedFaceSet.

#include "export/MeshExporter.h"

class InventorExporter : public MeshExporter {
public:
    InventorExporter();
    bool exportMesh(const CompactMesh* mesh, const std::string& directory, const std::string& fileName,
                    const PatchList& patches, int textureFormat, bool writeNormals) override;
    ~InventorExporter() override;

    // `text` as an Inventor string literal, quotes included.
    static std::string quoted(const std::string& text);

protected:
    bool writeHeader(const CompactMesh& mesh, const PatchList& patches, std::ostream& out, bool writeNormals) override;
    bool writeAppearance(const CompactMesh& mesh, const PatchList& patches, std::ostream& out,
                         int textureFormat) override;
    bool writeGeometry(const CompactMesh& mesh, const PatchList& patches, std::ostream& out, int textureFormat,
                       bool writeNormals) override;
    const char* finalText() const override { return "}\n"; }
};
