#include "export/VRML97Exporter.h"

#include "core/TraceStream.h"
#include "export/ExportText.h"

VRML97Exporter::VRML97Exporter()
{
    (*TraceStream::instance() << tevString("MeshExporter::VRML97Exporter()")).endl();
}

VRML97Exporter::~VRML97Exporter()
{
    (*TraceStream::instance() << tevString("MeshExporter::~VRML97Exporter()")).endl();
}

bool VRML97Exporter::exportMesh(const CompactMesh* mesh, const std::string& directory, const std::string& fileName,
                                const PatchList& patches, int textureFormat, bool writeNormals)
{
    return exportSteps("VRML97Exporter::exportMesh(" + fileName + ")", mesh, directory, fileName, patches,
                       textureFormat, writeNormals);
}

bool VRML97Exporter::writeHeader(const CompactMesh& mesh, const PatchList&, std::ostream& out, bool writeNormals)
{
    out << "#VRML V2.0 utf8\n\n";
    out << "#created with the Morvendil\n\n";
    out << "#num vertices = ";
    putInteger(out, (long long)mesh.myVertices.size());
    out << "\n";
    if (writeNormals) {
        out << "#num normals  = ";
        putInteger(out, (long long)mesh.myNormals.size());
        out << "\n";
    }
    out << "#num triangles= ";
    putInteger(out, (long long)mesh.myTriangles.size());
    out << "\n";
    if (myTextured) {
        out << "#num texCoords= ";
        putInteger(out, (long long)mesh.myTexCoords.size());
        out << "\n";
    }
    out << "\n";
    out << "Group {\n";
    out << "  children [\n";
    out << "    NavigationInfo { headlight TRUE }\n";
    out << "    Shape {\n";
    return true;
}

bool VRML97Exporter::writeAppearance(const CompactMesh&, const PatchList&, std::ostream& out, int textureFormat)
{
    out << "        appearance Appearance {\n";
    if (!myTextured) {
        out << "            material Material { diffuseColor 1 1 1 }\n";
        out << "        }\n";
        return true;
    }
    out << "            texture ImageTexture { url \"" << myTextureUrl << "\" }\n";
    out << "            material Material { diffuseColor 1 1 1 }\n";
    out << "        }\n";
    return writeAtlasImage(textureFormat);
}

bool VRML97Exporter::writeGeometry(const CompactMesh& mesh, const PatchList&, std::ostream& out, int,
                                   bool writeNormals)
{
    out << "      geometry IndexedFaceSet {\n";
    out << "        ccw TRUE\n";
    out << "        solid FALSE\n";
    out << "        normalPerVertex FALSE\n";
    out << "        coord  Coordinate {\n";
    out << "            point  [\n";
    for (const Vec3f& v : mesh.myVertices) {
        out << "                ";
        putCoordinate(out, v.x);
        out << ' ';
        putCoordinate(out, v.y);
        out << ' ';
        putCoordinate(out, v.z);
        out << ",\n";
    }
    out << "            ]\n";
    out << "         }\n";
    out << "        coordIndex  [\n";
    for (const CompactTriangle& t : mesh.myTriangles) {
        out << "            ";
        putInteger(out, t.vertices[0]);
        out << ", ";
        putInteger(out, t.vertices[1]);
        out << ", ";
        putInteger(out, t.vertices[2]);
        out << ", -1,\n";
    }
    out << "        ]\n\n";
    if (writeNormals) {
        out << "        normal Normal {\n";
        out << "            vector  [\n";
        for (const CompactTriangle& t : mesh.myTriangles) {
            const Vec3f& n = mesh.myNormals[size_t(t.normal)];
            out << "                ";
            putCoordinate(out, n.x);
            out << ' ';
            putCoordinate(out, n.y);
            out << ' ';
            putCoordinate(out, n.z);
            out << ",\n";
        }
        out << "            ]\n";
        out << "         }\n";
    }
    if (myTextured) {
        out << "        texCoord TextureCoordinate {\n";
        out << "            point [\n";
        for (const Vec2f& c : mesh.myTexCoords) {
            out << "                ";
            putCoordinate(out, c.u);
            out << ' ';
            putCoordinate(out, c.v);
            out << ",\n";
        }
        out << "            ]\n\n";
        out << "        }\n\n";
        out << "        texCoordIndex   [ \n";
        for (const CompactTriangle& t : mesh.myTriangles) {
            out << "            ";
            putInteger(out, t.texCoords[0]);
            out << ' ';
            putInteger(out, t.texCoords[1]);
            out << ' ';
            putInteger(out, t.texCoords[2]);
            out << ", -1,\n";
        }
        out << "        ]\n";
    }
    out << "      }\n";
    out << "    }\n";
    out << "  ]\n";
    return true;
}
