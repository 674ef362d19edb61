/*
 * Declares a MeshExporter subclass that overrides the export entry point and the header,
 * appearance and geometry writers. Each writer takes the compact mesh, its patch list and an
 * output stream, and returns a success flag.
 */
#pragma once
// The output mesh as an X3D 3.0 file (XML encoding, Interchange profile).

#include "export/MeshExporter.h"

class X3DExporter : public MeshExporter {
public:
    X3DExporter();
    bool exportMesh(const CompactMesh* mesh, const std::string& directory, const std::string& fileName,
                    const PatchList& patches, int textureFormat, bool writeNormals) override;
    ~X3DExporter() override;

protected:
    bool writeHeader(const CompactMesh& mesh, const PatchList& patches, std::ostream& out, bool writeNormals) override;
    bool writeAppearance(const CompactMesh& mesh, const PatchList& patches, std::ostream& out,
                         int textureFormat) override;
    bool writeGeometry(const CompactMesh& mesh, const PatchList& patches, std::ostream& out, int textureFormat,
                       bool writeNormals) override;
    // Returns only a newline. The string literal has static storage, so the returned pointer stays
    // valid.
    const char* finalText() const override { return "\n"; }
};
