#include "export/X3DExporter.h"

#include "core/TraceStream.h"
#include "export/ExportText.h"

X3DExporter::X3DExporter()
{
    (*TraceStream::instance() << tevString("MeshExporter::X3DExporter()")).endl();
}

X3DExporter::~X3DExporter()
{
    (*TraceStream::instance() << tevString("MeshExporter::~X3DExporter()")).endl();
}

bool X3DExporter::exportMesh(const CompactMesh* mesh, const std::string& directory, const std::string& fileName,
                             const PatchList& patches, int textureFormat, bool writeNormals)
{
    return exportSteps("X3DExporter::exportMesh(" + fileName + ".x3d)", mesh, directory, fileName, patches,
                       textureFormat, writeNormals);
}

bool X3DExporter::writeHeader(const CompactMesh& mesh, const PatchList&, std::ostream& out, bool writeNormals)
{
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<!DOCTYPE X3D PUBLIC \"ISO//Web3D//DTD X3D 3.0//EN\" "
           "\"http://www.web3d.org/specifications/x3d-3.0.dtd\">\n\n";
    out << "<X3D profile=\"Interchange\"\n";
    out << "   xmlns:xsd=\"http://www.w3.org/2001/XMLSchema-instance\""
           "   xsd:noNamespaceSchemaLocation=\"http://www.web3d.org/specifications/x3d-3.0.xsd\">\n";
    out << "<head>\n";
    out << "    <meta name='created' content='with morvendil' />\n";
    out << "    <meta name='num vertices' content='";
    putInteger(out, (long long)mesh.myVertices.size());
    out << "'/>\n";
    if (writeNormals) {
        out << "    <meta name='num normals' content='";
        putInteger(out, (long long)mesh.myNormals.size());
        out << "'/>\n";
    }
    out << "    <meta name='num triangles' content='";
    putInteger(out, (long long)mesh.myTriangles.size());
    out << "'/>\n";
    out << "</head>\n";
    out << "<Scene>\n";
    out << "  <Viewpoint position=\"0 0 100\"/>\n";
    out << "  <Viewpoint position=\"0 0 1000\"/>\n";
    out << "  <Viewpoint position=\"0 100 0\"/>\n";
    out << "  <Viewpoint position=\"0 1000 0\"/>\n";
    out << "  <Viewpoint position=\"0 100 100\"/>\n";
    out << "  <Viewpoint position=\"0 1000 1000\"/>\n";
    out << "  <Transform>\n";
    // MFString values are quoted inside the attribute.
    out << "    <NavigationInfo headlight='true'\n";
    out << "    avatarSize='0.25 1.6 0.75' type='\"EXAMINE\"'/>\n";
    out << "    <DirectionalLight/>\n";
    // No translation: the model stays where the original is.
    out << "    <Transform>\n";
    out << "      <Shape>\n";
    out << "\n";
    return true;
}

bool X3DExporter::writeAppearance(const CompactMesh&, const PatchList&, std::ostream& out, int textureFormat)
{
    out << "    <Appearance>\n";
    if (!myTextured) {
        out << "        <Material diffuseColor='1.0 0.0 0.0'/>\n";
        out << "    </Appearance>\n";
        return true;
    }
    // The percent-encoded name holds no quote, ampersand or angle bracket.
    out << "        <ImageTexture url='\"" << myTextureUrl << "\"' />\n";
    out << "        <Material diffuseColor='1.0 0.0 0.0'/>\n";
    out << "    </Appearance>\n";
    bool ok = writeAtlasImage(textureFormat);
    out << "\n";
    return ok;
}

bool X3DExporter::writeGeometry(const CompactMesh& mesh, const PatchList&, std::ostream& out, int,
                                bool writeNormals)
{
    out << "    <IndexedFaceSet\n";
    out << "      ccw=\"true\" colorPerVertex=\"false\" normalPerVertex=\"false\" solid=\"false\"\n";
    out << "      coordIndex='";
    for (const CompactTriangle& t : mesh.myTriangles) {
        out << "        ";
        putInteger(out, t.vertices[0]);
        out << ", ";
        putInteger(out, t.vertices[1]);
        out << ", ";
        putInteger(out, t.vertices[2]);
        out << ", -1,\n";
    }
    out << "        '\n\n";
    if (writeNormals) {
        out << "        normalIndex='\n";
        for (const CompactTriangle& t : mesh.myTriangles) {
            out << "            ";
            putInteger(out, t.normal);
            out << ",\n";
        }
        out << "        '\n\n";
    }
    if (myTextured) {
        out << "        texCoordIndex='\n";
        for (const CompactTriangle& t : mesh.myTriangles) {
            out << "            ";
            putInteger(out, t.texCoords[0]);
            out << ", ";
            putInteger(out, t.texCoords[1]);
            out << ", ";
            putInteger(out, t.texCoords[2]);
            out << ", -1,\n";
        }
        out << "        '\n";
    }
    out << "      \n>\n";
    out << "      <Coordinate point='";
    for (const Vec3f& v : mesh.myVertices) {
        out << "        ";
        putCoordinate(out, v.x);
        out << ' ';
        putCoordinate(out, v.y);
        out << ' ';
        putCoordinate(out, v.z);
        out << ",\n";
    }
    out << "      '/>\n";
    if (writeNormals) {
        out << "      <Normal vector='\n";
        for (const Vec3f& n : mesh.myNormals) {
            out << "                ";
            putCoordinate(out, n.x);
            out << ' ';
            putCoordinate(out, n.y);
            out << ' ';
            putCoordinate(out, n.z);
            out << ",\n";
        }
        out << "      '/>\n";
    }
    if (myTextured) {
        out << "      <TextureCoordinate point='";
        for (const Vec2f& c : mesh.myTexCoords) {
            out << "        ";
            putCoordinate(out, c.u);
            out << ' ';
            putCoordinate(out, c.v);
            out << ",\n";
        }
        out << "      '/>\n";
    }
    out << "    </IndexedFaceSet>\n";
    out << "    </Shape>\n";
    out << "  </Transform>\n";
    out << "  </Transform>\n";
    out << "</Scene>\n";
    out << "</X3D>\n";
    return true;
}
