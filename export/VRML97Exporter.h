/*
 * Declares the VRML97 writer, which fills in MeshExporter's header, appearance and geometry steps
 * and ends the file with the brace that closes the Group opened by writeHeader.
 */
#pragma once
// The output mesh as a VRML97 file: one Shape with an IndexedFaceSet.

#include "export/MeshExporter.h"

class VRML97Exporter : public MeshExporter {
public:
    VRML97Exporter();
    bool exportMesh(const CompactMesh* mesh, const std::string& directory, const std::string& fileName,
                    const PatchList& patches, int textureFormat, bool writeNormals) override;
    ~VRML97Exporter() override;

protected:
    bool writeHeader(const CompactMesh& mesh, const PatchList& patches, std::ostream& out, bool writeNormals) override;
    bool writeAppearance(const CompactMesh& mesh, const PatchList& patches, std::ostream& out,
                         int textureFormat) override;
    bool writeGeometry(const CompactMesh& mesh, const PatchList& patches, std::ostream& out, int textureFormat,
                       bool writeNormals) override;
    // Closes the outermost Group of writeHeader; everything inside it is closed by writeGeometry.
    const char* finalText() const override { return "}\n"; }
};
