/*
 * Writes the mesh as an X3D 3.0 XML file through the MeshExporter steps: writeHeader writes the
 * head, the viewpoints and the navigation and opens two Transform elements and a Shape,
 * writeAppearance writes the Appearance, and writeGeometry writes the IndexedFaceSet and closes
 * every element up to the X3D root. The elements nest only when writeHeader, writeAppearance and
 * writeGeometry write in that order. Unlike the VRML97 file, each normal is written once and
 * picked through normalIndex, and the material is red when there is no texture.
 */
#include "export/X3DExporter.h"

#include "core/TraceStream.h"
#include "export/ExportText.h"
#include "export/ModelFraming.h"

X3DExporter::X3DExporter()
{
    trace("MeshExporter::X3DExporter()");
}

X3DExporter::~X3DExporter()
{
    trace("MeshExporter::~X3DExporter()");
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
    out << "<X3D profile=\"Interchange\" version=\"3.0\"\n";
    out << "   xmlns:xsd=\"http://www.w3.org/2001/XMLSchema-instance\""
           "   xsd:noNamespaceSchemaLocation=\"http://www.web3d.org/specifications/x3d-3.0.xsd\">\n";
    out << "<head>\n";
    out << "    <meta name='created' content='with morvendil' />\n";
    putCountLine(out, "    <meta name='num vertices' content='", mesh.myVertices.size(), "'/>\n");
    if (writeNormals) putCountLine(out, "    <meta name='num normals' content='", mesh.myNormals.size(), "'/>\n");
    putCountLine(out, "    <meta name='num triangles' content='", mesh.myTriangles.size(), "'/>\n");
    out << "</head>\n";
    out << "<Scene>\n";
    const ModelFraming framing = ModelFraming::of(mesh);
    // Without a model the fixed viewpoints below are the only ones.
    if (framing.hasModel) {
        // The first viewpoint is the one a client opens with: the whole model
        // seen from where the first fixed viewpoint looks (+Z).
        const Vec3d& c = framing.center;
        out << "  <Viewpoint position=\"";
        // The position is the centre moved viewDistance along +Z: a centre (1, 2, 3) at distance
        // 10 gives 1 2 13, and the client rotates about the centre.
        putNumbers(out, {float(c.x), float(c.y), float(c.z + framing.viewDistance())});
        out << "\" centerOfRotation=\"";
        putNumbers(out, {float(c.x), float(c.y), float(c.z)});
        out << "\"/>\n";
    }
    // Fixed viewpoints, written whether or not there is a model, on the +Z axis, on the +Y axis
    // and on the diagonal between them, at distances 100 and 1000.
    out << "  <Viewpoint position=\"0 0 100\"/>\n";
    out << "  <Viewpoint position=\"0 0 1000\"/>\n";
    out << "  <Viewpoint position=\"0 100 0\"/>\n";
    out << "  <Viewpoint position=\"0 1000 0\"/>\n";
    out << "  <Viewpoint position=\"0 100 100\"/>\n";
    out << "  <Viewpoint position=\"0 1000 1000\"/>\n";
    out << "  <Transform>\n";
    // MFString values are quoted inside the attribute.
    out << "    <NavigationInfo headlight='true'\n";
    // The default size reads "0.25 1.6 0.75".
    const std::array<float, 3> avatar = framing.avatarSize();
    out << "    avatarSize='";
    putNumbers(out, {avatar[0], avatar[1], avatar[2]});
    out << "' type='\"EXAMINE\"'/>\n";
    out << "    <DirectionalLight/>\n";
    // No translation: the model stays where the original is.
    out << "    <Transform>\n";
    // The Shape stays open; writeGeometry closes it together with both Transforms, the Scene and
    // the X3D root.
    out << "      <Shape>\n";
    out << "\n";
    return true;
}

bool X3DExporter::writeAppearance(const CompactMesh&, const PatchList&, std::ostream& out, int)
{
    out << "    <Appearance>\n";
    // The percent-encoded name holds no quote, ampersand or angle bracket.
    if (myTextured) out << "        <ImageTexture url='\"" << myTextureUrl << "\"' />\n";
    // A client multiplies the atlas by the diffuse colour: white keeps the
    // baked colours, as in the VRML97 file.
    if (myTextured)
        out << "        <Material diffuseColor='1.0 1.0 1.0'/>\n";
    else
        out << "        <Material diffuseColor='1.0 0.0 0.0'/>\n";
    out << "    </Appearance>\n";
    if (myTextured) out << "\n";
    return true;
}

bool X3DExporter::writeGeometry(const CompactMesh& mesh, const PatchList&, std::ostream& out, int,
                                bool writeNormals)
{
    out << "    <IndexedFaceSet\n";
    // normalPerVertex false makes each normal belong to a whole face, chosen through normalIndex.
    out << "      ccw=\"true\" colorPerVertex=\"false\" normalPerVertex=\"false\" solid=\"false\"\n";
    // The index lists go in attributes of the start tag; the lists they index follow as child
    // nodes once the tag is closed.
    out << "      coordIndex='";
    putCoordIndexLines(out, "        ", mesh.myTriangles);
    out << "        '\n\n";
    if (writeNormals) {
        out << "        normalIndex='\n";
        putNormalIndexLines(out, "            ", mesh.myTriangles);
        out << "        '\n\n";
    }
    if (myTextured) {
        out << "        texCoordIndex='\n";
        putTexCoordIndexLines(out, "            ", mesh.myTriangles);
        out << "        '\n";
    }
    // Ends the IndexedFaceSet start tag so that the Coordinate, Normal and TextureCoordinate
    // children can follow.
    out << "      \n>\n";
    out << "      <Coordinate point='";
    putPointLines(out, "        ", mesh.myVertices);
    out << "      '/>\n";
    if (writeNormals) {
        out << "      <Normal vector='\n";
        // Every normal once, unlike the VRML97 file's one per triangle; normalIndex picks among
        // them.
        putPointLines(out, "                ", mesh.myNormals);
        out << "      '/>\n";
    }
    if (myTextured) {
        out << "      <TextureCoordinate point='";
        putPointLines(out, "        ", mesh.myTexCoords);
        out << "      '/>\n";
    }
    // Closes everything writeHeader opened, innermost first.
    out << "    </IndexedFaceSet>\n";
    out << "    </Shape>\n";
    out << "  </Transform>\n";
    out << "  </Transform>\n";
    out << "</Scene>\n";
    out << "</X3D>\n";
    return true;
}
