/*
 * Writes the mesh as an Open Inventor ASCII scene by supplying the three steps that the shared
 * export sequence calls in order: header, appearance and geometry, then the closing brace from
 * finalText. The header opens a Separator. The appearance adds a white material and, for a
 * textured export, a Texture2 that names the image file. The geometry lists coordinates, optional
 * normals and texture coordinates, then an IndexedFaceSet whose index lists refer to them.
 * myTextured, set by the shared sequence before these calls, decides both the texture node and the
 * texture lists.
 */
#include "export/InventorExporter.h"

#include "core/TraceStream.h"
#include "export/ExportText.h"

InventorExporter::InventorExporter()
{
    trace("MeshExporter::InventorExporter()");
}

InventorExporter::~InventorExporter()
{
    trace("MeshExporter::~InventorExporter()");
}

bool InventorExporter::exportMesh(const CompactMesh* mesh, const std::string& directory, const std::string& fileName,
                                  const PatchList& patches, int textureFormat, bool writeNormals)
{
    // The trace names the file; the shared steps do all the writing and set failure().
    return exportSteps("InventorExporter::exportMesh(" + fileName + ")", mesh, directory, fileName, patches,
                       textureFormat, writeNormals);
}

std::string InventorExporter::quoted(const std::string& text)
{
    // Example: a"b becomes "a\"b", quotes included.
    std::string out = "\"";
    for (char c : text) {
        // The reader takes a backslash before a quote as an escape and any
        // other backslash as itself.
        if (c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

bool InventorExporter::writeHeader(const CompactMesh& mesh, const PatchList&, std::ostream& out, bool writeNormals)
{
    out << "#Inventor V2.1 ascii\n\n";
    out << "# created with the Morvendil\n";
    writeCountComments(out, mesh, "# ", writeNormals);
    out << "\n";
    out << "Separator {\n";
    // Counter-clockwise faces lit from both sides, as "ccw TRUE, solid FALSE".
    out << "  ShapeHints {\n";
    out << "    vertexOrdering COUNTERCLOCKWISE\n";
    out << "    shapeType UNKNOWN_SHAPE_TYPE\n";
    out << "  }\n";
    // None of these steps reports failure itself; a stream error shows when the shared steps close
    // the file.
    return true;
}

bool InventorExporter::writeAppearance(const CompactMesh&, const PatchList&, std::ostream& out, int)
{
    out << "  Material { diffuseColor 1 1 1 }\n";
    // Inventor resolves the name as a file name, not as a URL.
    if (myTextured) out << "  Texture2 { filename " << quoted(myTextureBaseName) << " }\n";
    return true;
}

bool InventorExporter::writeGeometry(const CompactMesh& mesh, const PatchList&, std::ostream& out, int,
                                     bool writeNormals)
{
    out << "  Coordinate3 {\n";
    out << "    point [\n";
    putPointLines(out, "      ", mesh.myVertices);
    out << "    ]\n";
    out << "  }\n";
    if (writeNormals) {
        out << "  Normal {\n";
        out << "    vector [\n";
        putPointLines(out, "      ", mesh.myNormals);
        out << "    ]\n";
        out << "  }\n";
        // One normal per triangle, chosen by the normalIndex list written in the face set below.
        out << "  NormalBinding { value PER_FACE_INDEXED }\n";
    }
    if (myTextured) {
        out << "  TextureCoordinate2 {\n";
        out << "    point [\n";
        putPointLines(out, "      ", mesh.myTexCoords);
        out << "    ]\n";
        out << "  }\n";
        // Each face corner takes its texture coordinate through textureCoordIndex below.
        out << "  TextureCoordinateBinding { value PER_VERTEX_INDEXED }\n";
    }
    out << "  IndexedFaceSet {\n";
    out << "    coordIndex [\n";
    putCoordIndexLines(out, "      ", mesh.myTriangles);
    out << "    ]\n";
    if (writeNormals) {
        out << "    normalIndex [\n";
        putNormalIndexLines(out, "      ", mesh.myTriangles);
        out << "    ]\n";
    }
    if (myTextured) {
        out << "    textureCoordIndex [\n";
        putTexCoordIndexLines(out, "      ", mesh.myTriangles);
        out << "    ]\n";
    }
    out << "  }\n";
    return true;
}
