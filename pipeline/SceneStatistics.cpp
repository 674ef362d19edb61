// The scene's statistics text: its boxes and the sizes of the original model
// and of every mesh the pipeline has made so far, rebuilt whole on every call.

#include <string>

#include "core/CompactMesh.h"
#include "core/Mesh.h"
#include "core/NumberFormat.h"
#include "pipeline/MorvendixScene.h"
#include "pipeline/StageResultTypes.h"
#include "scene/SceneInfoSink.h"

namespace {

// "%.6lf" into a buffer of 100 characters: a longer text keeps its first 99.
std::string number(double value)
{
    std::string text = formatFixed(value, 6);
    if (text.size() > 99) text.resize(99);
    return text;
}

// Joins the three components with ", ", so {1, 2, 3} reads "1.000000, 2.000000, 3.000000".
std::string triple(const double v[3])
{
    return number(v[0]) + ", " + number(v[1]) + ", " + number(v[2]);
}

std::string integer(long long value) { return formatInt(value); }

// A missing mesh yields one "n/a" line. Otherwise it writes six lines: four raw array sizes, then
// the valid edge and triangle counts from the mesh's own methods. The caller supplies the last
// label so each section keeps its own spacing.
void appendMesh(std::string& text, const Mesh* mesh, const char* validTrianglesLabel)
{
    if (!mesh) {
        text += "n/a\n";
        return;
    }
    text += "Vertices:    " + integer((long long)mesh->myVertices.size()) + "\n";
    text += "Normals:     " + integer((long long)mesh->myNormals.size()) + "\n";
    text += "Edges:       " + integer((long long)mesh->myEdges.size()) + "\n";
    text += "Triangles :  " + integer((long long)mesh->myTriangles.size()) + "\n";
    text += "Valid Edges: " + integer(mesh->numValidEdges()) + "\n";
    text += std::string(validTrianglesLabel) + integer(mesh->numValidTriangles()) + "\n";
}

// Like appendMesh, but for the output mesh. The texture size line appears only when an extractor
// with an atlas image exists.
void appendOutput(std::string& text, const CompactMesh* mesh, const TextureExtractor* extractor)
{
    if (!mesh) {
        text += "n/a\n";
        return;
    }
    text += "Vertices:    " + integer((long long)mesh->myVertices.size()) + "\n";
    text += "Normals:     " + integer((long long)mesh->myNormals.size()) + "\n";
    text += "Tex Coords:  " + integer((long long)mesh->myTexCoords.size()) + "\n";
    text += "Triangles :  " + integer((long long)mesh->myTriangles.size()) + "\n";
    text += "Valid Tri.:  " + integer(mesh->numValidTriangles()) + "\n";
    if (extractor && extractor->myAtlasImage)
        text += "Tex. Size:   " + integer(extractor->myAtlasImage->myWidth) + "x" +
                integer(extractor->myAtlasImage->myHeight) + "\n";
}

}  // namespace

// Starts from an empty string on every call, so the sink always gets the whole current state and
// never an appended one.
void MorvendixScene::updateSceneInfo()
{
    std::string text;
    text += "Scene Origin = " + triple(mySceneOrigin) + "\n";
    text += "Scene Size   = " + triple(mySceneSize) + "\n";
    text += "Model Origin = " + triple(myModelOrigin) + "\n\n";
    text += "Model Size   = " + triple(myModelSize) + "\n\n";
    // The triangle box has no stored size. Each axis is max minus min, so a min of 1 and a max of
    // 4 print as 3.
    if (myUseTriangleBox) {
        const double size[3] = {myTriangleMax[0] - myTriangleMin[0], myTriangleMax[1] - myTriangleMin[1],
                                myTriangleMax[2] - myTriangleMin[2]};
        text += "Min/Max in Scene:\n\n";
        text += "   Min       = " + triple(myTriangleMin) + "\n";
        text += "   Size      = " + triple(size) + "\n";
    }
    text += "Original:\n---------\n";
    text += "Triangles:   " + integer(myNumTriangles) + "\n\n";
    text += "Textures:    " + integer(myNumTextures) + "\n\n";
    text += "Intermediate Mesh:\n------------------\n";
    text += "Sample Points: " + integer(mySamplePoints) + "\n\n";
    // The two mesh sections differ only in this label's spacing.
    appendMesh(text, myIntermediateMesh.get(), "Valid Tri. : ");
    text += "\nSimplified Mesh:\n----------------\n";
    appendMesh(text, mySimplifiedMesh.get(), "Valid Tri.:  ");
    text += "\nOutput Mesh:\n------------\n";
    appendOutput(text, myOutputMesh.get(), myTextureExtractor.get());

    // When no sink instance exists, the text is built and then dropped.
    if (SceneInfoSink* sink = SceneInfoSink::instance()) sink->setText(text);
}
