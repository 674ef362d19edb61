#include "export/InventorExporter.h"

#include "core/TraceStream.h"
#include "export/ExportText.h"

InventorExporter::InventorExporter()
{
    (*TraceStream::instance() << tevString("MeshExporter::InventorExporter()")).endl();
}

InventorExporter::~InventorExporter()
{
    (*TraceStream::instance() << tevString("MeshExporter::~InventorExporter()")).endl();
}

bool InventorExporter::exportMesh(const CompactMesh* mesh, const std::string& directory, const std::string& fileName,
                                  const PatchList& patches, int textureFormat, bool writeNormals)
{
    return exportSteps("InventorExporter::exportMesh(" + fileName + ")", mesh, directory, fileName, patches,
                       textureFormat, writeNormals);
}

std::string InventorExporter::quoted(const std::string& text)
{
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
    out << "# num vertices = ";
    putInteger(out, (long long)mesh.myVertices.size());
    out << "\n";
    if (writeNormals) {
        out << "# num normals  = ";
        putInteger(out, (long long)mesh.myNormals.size());
        out << "\n";
    }
    out << "# num triangles= ";
    putInteger(out, (long long)mesh.myTriangles.size());
    out << "\n";
    if (myTextured) {
        out << "# num texCoords= ";
        putInteger(out, (long long)mesh.myTexCoords.size());
        out << "\n";
    }
    out << "\n";
    out << "Separator {\n";
    // Counter-clockwise faces lit from both sides, as "ccw TRUE, solid FALSE".
    out << "  ShapeHints {\n";
    out << "    vertexOrdering COUNTERCLOCKWISE\n";
    out << "    shapeType UNKNOWN_SHAPE_TYPE\n";
    out << "  }\n";
    return true;
}

bool InventorExporter::writeAppearance(const CompactMesh&, const PatchList&, std::ostream& out, int textureFormat)
{
    out << "  Material { diffuseColor 1 1 1 }\n";
    if (!myTextured) return true;
    // Inventor resolves the name as a file name, not as a URL.
    out << "  Texture2 { filename " << quoted(myTextureBaseName) << " }\n";
    return writeAtlasImage(textureFormat);
}

bool InventorExporter::writeGeometry(const CompactMesh& mesh, const PatchList&, std::ostream& out, int,
                                     bool writeNormals)
{
    out << "  Coordinate3 {\n";
    out << "    point [\n";
    for (const Vec3f& v : mesh.myVertices) {
        out << "      ";
        putCoordinate(out, v.x);
        out << ' ';
        putCoordinate(out, v.y);
        out << ' ';
        putCoordinate(out, v.z);
        out << ",\n";
    }
    out << "    ]\n";
    out << "  }\n";
    if (writeNormals) {
        out << "  Normal {\n";
        out << "    vector [\n";
        for (const Vec3f& n : mesh.myNormals) {
            out << "      ";
            putCoordinate(out, n.x);
            out << ' ';
            putCoordinate(out, n.y);
            out << ' ';
            putCoordinate(out, n.z);
            out << ",\n";
        }
        out << "    ]\n";
        out << "  }\n";
        out << "  NormalBinding { value PER_FACE_INDEXED }\n";
    }
    if (myTextured) {
        out << "  TextureCoordinate2 {\n";
        out << "    point [\n";
        for (const Vec2f& c : mesh.myTexCoords) {
            out << "      ";
            putCoordinate(out, c.u);
            out << ' ';
            putCoordinate(out, c.v);
            out << ",\n";
        }
        out << "    ]\n";
        out << "  }\n";
        out << "  TextureCoordinateBinding { value PER_VERTEX_INDEXED }\n";
    }
    out << "  IndexedFaceSet {\n";
    out << "    coordIndex [\n";
    for (const CompactTriangle& t : mesh.myTriangles) {
        out << "      ";
        putInteger(out, t.vertices[0]);
        out << ", ";
        putInteger(out, t.vertices[1]);
        out << ", ";
        putInteger(out, t.vertices[2]);
        out << ", -1,\n";
    }
    out << "    ]\n";
    if (writeNormals) {
        out << "    normalIndex [\n";
        for (const CompactTriangle& t : mesh.myTriangles) {
            out << "      ";
            putInteger(out, t.normal);
            out << ",\n";
        }
        out << "    ]\n";
    }
    if (myTextured) {
        out << "    textureCoordIndex [\n";
        for (const CompactTriangle& t : mesh.myTriangles) {
            out << "      ";
            putInteger(out, t.texCoords[0]);
            out << ", ";
            putInteger(out, t.texCoords[1]);
            out << ", ";
            putInteger(out, t.texCoords[2]);
            out << ", -1,\n";
        }
        out << "    ]\n";
    }
    out << "  }\n";
    return true;
}
