// The per-triangle work of parsing: one delivered triangle becomes a scene
// triangle record in the octree, a welded triangle of the original mesh and
// an entry of the mesh-edge finder.

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <Inventor/SbLinear.h>
#include <Inventor/SoPrimitiveVertex.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/elements/SoLazyElement.h>
#include <Inventor/nodes/SoNode.h>
#include <Inventor/nodes/SoShapeHints.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTexture2.h>

#include "core/Image.h"
#include "core/Mesh.h"
#include "core/MeshCreator.h"
#include "core/TraceStream.h"
#include "pipeline/MorvendixScene.h"
#include "scene/FilledFaceStyle.h"
#include "scene/NormalTransform.h"
#include "scene/OctreeEdgeFinder.h"
#include "scene/OriginalMeshFeed.h"
#include "scene/SceneMaterial.h"
#include "scene/SceneTexture.h"
#include "scene/SceneTriangle.h"
#include "scene/SceneTriangleOctree.h"
#include "scene/SceneTriangleTransform.h"

namespace {

// A texture image whose pixels belong to the scene graph: it holds a
// reference on the graph so the pixels live as long as the image.
class SceneGraphImage : public Image {
public:
    explicit SceneGraphImage(SoNode* graph) : myGraph(graph) { myGraph->ref(); }
    ~SceneGraphImage() override { myGraph->unref(); }

private:
    SoNode* myGraph;
};

float finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

// Drawing clamps every colour component to 0..1; a component above 1 would
// otherwise brighten the bake (a texture modulated by 1.5) where the drawing
// shows it unchanged.
float colourComponent(float value) { return std::clamp(finiteOrZero(value), 0.0f, 1.0f); }

void setColour(float target[4], const SbColor& colour)
{
    for (int i = 0; i < 3; ++i) target[i] = colourComponent(colour[i]);
    // The library has no alpha per colour; materials are opaque colours
    // and transparency is kept in its own field.
    target[3] = 1.0f;
}

int clampIndex(int index, int count) { return index < 0 || count <= 0 ? 0 : (index >= count ? count - 1 : index); }

// The material of the vertex's index in the current state. The library reads
// its arrays without bounds checks, and a material may hold fewer
// transparencies than colours, so each index is clamped to its own array.
SceneMaterial currentMaterial(SoCallbackAction* action, int materialIndex)
{
    SoState* state = action->getState();
    const SoLazyElement* element = SoLazyElement::getInstance(state);
    const int diffuseIndex = clampIndex(materialIndex, element->getNumDiffuse());
    const int transparencyIndex = clampIndex(materialIndex, element->getNumTransparencies());
    float ambient[4], diffuse[4], specular[4], emission[4];
    setColour(ambient, SoLazyElement::getAmbient(state));
    setColour(diffuse, SoLazyElement::getDiffuse(state, diffuseIndex));
    setColour(specular, SoLazyElement::getSpecular(state));
    setColour(emission, SoLazyElement::getEmissive(state));
    return SceneMaterial(ambient, diffuse, specular, emission, finiteOrZero(SoLazyElement::getShininess(state)),
                         finiteOrZero(SoLazyElement::getTransparency(state, transparencyIndex)));
}

bool sameMaterial(const SceneMaterial& x, const SceneMaterial& y)
{
    for (int i = 0; i < 4; ++i)
        if (x.ambient[i] != y.ambient[i] || x.diffuse[i] != y.diffuse[i] || x.specular[i] != y.specular[i] ||
            x.emission[i] != y.emission[i])
            return false;
    return x.shininess == y.shininess && x.transparency == y.transparency;
}

TextureModel textureModelOf(int libraryModel)
{
    switch (libraryModel) {
    case SoTexture2::MODULATE: return TextureModel::Modulate;
    case SoTexture2::DECAL: return TextureModel::Decal;
    case SoTexture2::BLEND: return TextureModel::Blend;
    default:
        trace("Illegal Texture model found");
        return TextureModel::Decal;
    }
}

// The vertex's texture coordinate under the texture matrix; non-finite parts become 0.
void transformTexCoord(const SbMatrix& textureMatrix, const SoPrimitiveVertex* vertex, float* s, float* t)
{
    const SbVec4f& tc = vertex->getTextureCoords();
    SbVec3f turned;
    textureMatrix.multVecMatrix(SbVec3f(tc[0], tc[1], tc[2]), turned);
    *s = finiteOrZero(turned[0]);
    *t = finiteOrZero(turned[1]);
}

Vec3d toVec3d(const SbVec3f& v) { return Vec3d(v[0], v[1], v[2]); }
Vec3f toVec3f(const SbVec3f& v) { return Vec3f(v[0], v[1], v[2]); }

}  // namespace

SoCallbackAction::Response MorvendixScene::shapeStartCB(void* userData, SoCallbackAction*, const SoNode*)
{
    if (userData) static_cast<MorvendixScene*>(userData)->myShape.known = false;
    return SoCallbackAction::CONTINUE;
}

void MorvendixScene::takeShapeState(SoCallbackAction* action)
{
    // A shape sets what it sets of the state (its vertex property, its
    // coordinates) before it makes its first triangle and keeps it until
    // after its last, so the first triangle's state holds for them all.
    ShapeState& shape = myShape;
    // Kept only where each shape's start clears it (the stores' traversal).
    shape.known = myCacheShapeState && myShapeStartsMarked;
    shape.filled = drawsFilledFaces(action);
    shape.solid = action->getShapeType() == SoShapeHints::SOLID;
    shape.model = action->getModelMatrix();
    shape.materialIndex = -1;
    shape.texture = nullptr;
    shape.pixels = action->getTextureImage(shape.textureSize, shape.components);
    if (shape.pixels && shape.textureSize[0] > 0 && shape.textureSize[1] > 0 && shape.components >= 1 &&
        shape.components <= 4) {
        shape.textureModel = textureModelOf(int(action->getTextureModel()));
        shape.textureMatrix = action->getTextureMatrix();
    } else {
        shape.pixels = nullptr;
    }
}

SceneTexture* MorvendixScene::shapeTexture()
{
    // Made at the first triangle stored with it: a shape drawn without
    // faces adds no texture.
    ShapeState& shape = myShape;
    if (!shape.texture) {
        RefPointer<SceneTexture>& texture = myTextures[shape.pixels];
        if (!texture) {
            RefPointer<Image> image = new SceneGraphImage(mySceneRoot);
            const int imageSize[2] = {shape.textureSize[0], shape.textureSize[1]};
            image->set(imageSize, shape.components, const_cast<unsigned char*>(shape.pixels));
            texture = new SceneTexture(image, 2, 2, shape.textureModel);
        }
        shape.texture = texture.get();
    }
    return shape.texture;
}

void MorvendixScene::addOctreeTriangle(SoCallbackAction* action, const SoPrimitiveVertex* vertex1,
                                       const SoPrimitiveVertex* vertex2, const SoPrimitiveVertex* vertex3)
{
    if (!myShape.known) takeShapeState(action);
    const ShapeState& shape = myShape;
    if (!shape.filled) return;  // drawn as lines or points, or not at all
    ++myNumTriangles;
    const SbMatrix& model = shape.model;
    SbVec3f points[3];
    if (!transformTrianglePoints(model, vertex1, vertex2, vertex3, points)) {
        trace("addOctreeTriangle: non-finite triangle skipped");
        return;
    }
    growTriangleBox(points, myTriangleMin, myTriangleMax);

    SbVec3f sum = myNormalTransforms.apply(model, vertex1->getNormal()) +
                  myNormalTransforms.apply(model, vertex2->getNormal()) +
                  myNormalTransforms.apply(model, vertex3->getNormal());
    Vec3f normal = toVec3f(sum);
    if (normal.squaredLength() > 0) {
        normal.normalize();
    } else {
        trace("addOctreeTriangle: NULL normal found");
    }

    // Runs of triangles share their material: an identical one has the
    // number it had last time (addMaterial answers the first equal entry,
    // and entries are only ever appended), and within a shape an index has
    // the number it had at its last triangle.
    const int materialIndex = vertex1->getMaterialIndex();
    if (!shape.known || materialIndex != shape.materialIndex) {
        const SceneMaterial material = currentMaterial(action, materialIndex);
        if (myLastMaterialNumber == 0 || !sameMaterial(material, myLastMaterial)) {
            myLastMaterial = material;
            myLastMaterialNumber = myTriangleOctree->addMaterial(material) + 1;
        }
        myShape.materialIndex = materialIndex;
        myShape.materialNumber = myLastMaterialNumber;
    }
    const int materialNumber = shape.materialNumber;

    // Welding merges exactly equal positions, so two equal corners are the
    // two vertices that welding makes one: such a triangle has its vertices
    // welded but adds nothing else to the mesh or the edge finder.
    const Vec3f corners[3] = {toVec3f(points[0]), toVec3f(points[1]), toVec3f(points[2])};
    if (!myMeshFeed) myMeshFeed = std::make_unique<OriginalMeshFeed>(myMeshCreator.get(), myEdgeFinder.get());
    if (corners[0] == corners[1] || corners[1] == corners[2] || corners[0] == corners[2]) {
        trace("addOctreeTriangle: Triangle with identical vertices found!");
        myMeshFeed->addVerticesOnly(corners);
    } else {
        myMeshFeed->add(corners, normal);
    }

    SceneTriangle record;
    record.vertex0 = toVec3d(points[0]);
    record.vertex1 = toVec3d(points[1]);
    record.vertex2 = toVec3d(points[2]);
    record.normal = Vec3d(normal);
    record.materialNumber = materialNumber;
    record.solid = shape.solid;

    if (shape.pixels) {
        record.texture = shapeTexture();
        myNumTextures = int(myTextures.size());
        // Shapes without explicit coordinates get the library's generated
        // ones; taking (0, 0) would paint the whole shape in one texel.
        transformTexCoord(shape.textureMatrix, vertex1, &record.s0, &record.t0);
        transformTexCoord(shape.textureMatrix, vertex2, &record.s1, &record.t1);
        transformTexCoord(shape.textureMatrix, vertex3, &record.s2, &record.t2);
    }

    myTriangleOctree->addTriangle(std::move(record));
}
