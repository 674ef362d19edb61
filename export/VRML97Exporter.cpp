/*
 * Writes the mesh as VRML97 text through the MeshExporter steps: writeHeader opens a Group, its
 * children list and a Shape, writeAppearance adds the Shape's appearance, writeGeometry writes the
 * IndexedFaceSet and closes the Shape and the list, and finalText closes the Group. The brackets
 * nest only when the four texts follow in that order. myTextured decides whether a texture URL and
 * texture coordinates are written.
 */
#include "export/VRML97Exporter.h"

#include "core/TraceStream.h"
#include "export/ExportText.h"
#include "export/ModelFraming.h"

VRML97Exporter::VRML97Exporter()
{
    trace("MeshExporter::VRML97Exporter()");
}

VRML97Exporter::~VRML97Exporter()
{
    trace("MeshExporter::~VRML97Exporter()");
}

bool VRML97Exporter::exportMesh(const CompactMesh* mesh, const std::string& directory, const std::string& fileName,
                                const PatchList& patches, int textureFormat, bool writeNormals)
{
    return exportSteps("VRML97Exporter::exportMesh(" + fileName + ")", mesh, directory, fileName, patches,
                       textureFormat, writeNormals);
}

bool VRML97Exporter::writeHeader(const CompactMesh& mesh, const PatchList&, std::ostream& out, bool writeNormals)
{
    // A VRML97 reader accepts the file only with this exact first line.
    out << "#VRML V2.0 utf8\n\n";
    out << "#created with the Morvendil\n\n";
    writeCountComments(out, mesh, "#", writeNormals);
    out << "\n";
    out << "Group {\n";
    out << "  children [\n";
    const ModelFraming framing = ModelFraming::of(mesh);
    // avatarSize is written only when ModelFraming says the model needs a scaled avatar; otherwise
    // the NavigationInfo leaves it out.
    if (framing.scalesAvatar()) {
        const std::array<float, 3> avatar = framing.avatarSize();
        out << "    NavigationInfo { headlight TRUE avatarSize [ ";
        putNumbers(out, {avatar[0], avatar[1], avatar[2]});
        out << " ] }\n";
    } else {
        out << "    NavigationInfo { headlight TRUE }\n";
    }
    out << "    Shape {\n";
    return true;
}

bool VRML97Exporter::writeAppearance(const CompactMesh&, const PatchList&, std::ostream& out, int)
{
    out << "        appearance Appearance {\n";
    if (myTextured) out << "            texture ImageTexture { url \"" << myTextureUrl << "\" }\n";
    // A white diffuse colour, so that a texture's colours are shown as they are.
    out << "            material Material { diffuseColor 1 1 1 }\n";
    out << "        }\n";
    return true;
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
    putPointLines(out, "                ", mesh.myVertices);
    out << "            ]\n";
    out << "         }\n";
    out << "        coordIndex  [\n";
    putCoordIndexLines(out, "            ", mesh.myTriangles);
    out << "        ]\n\n";
    if (writeNormals) {
        // Without a normalIndex the vectors are taken face by face.
        out << "        normal Normal {\n";
        out << "            vector  [\n";
        // One vector per triangle in triangle order, looked up by its normal index: triangles with
        // normal indices 3, 3, 0 write myNormals[3] twice, then myNormals[0].
        for (const CompactTriangle& t : mesh.myTriangles)
            putPointLine(out, "                ", mesh.myNormals[size_t(t.normal)]);
        out << "            ]\n";
        out << "         }\n";
    }
    if (myTextured) {
        out << "        texCoord TextureCoordinate {\n";
        out << "            point [\n";
        putPointLines(out, "                ", mesh.myTexCoords);
        out << "            ]\n\n";
        out << "        }\n\n";
        out << "        texCoordIndex   [ \n";
        putTexCoordIndexLines(out, "            ", mesh.myTriangles, " ");
        out << "        ]\n";
    }
    // Closes the IndexedFaceSet, the Shape and the children list; the Group stays open for
    // finalText.
    out << "      }\n";
    out << "    }\n";
    out << "  ]\n";
    return true;
}
