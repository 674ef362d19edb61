/*
 * Estimates, from a node's own fields, an upper bound on the triangles the library's triangle
 * traversal makes of it, and how many triangles this process can hold. ownTriangles matches the
 * node's type against each shape class in turn. It fills an OwnTriangles from a fixed count,
 * vertex counts, index runs, grid sizes or text length. Round shapes, -1 runs and coordinate
 * lengths are left for the caller to resolve. roundShapeTriangles turns a round shape and a
 * complexity into a count, and maxLoadableTriangles caps the total by memory; the helpers share no
 * state.
 */
#include "intake/ShapeTriangleEstimate.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include <Inventor/VRMLnodes/SoVRMLBox.h>
#include <Inventor/VRMLnodes/SoVRMLCone.h>
#include <Inventor/VRMLnodes/SoVRMLCylinder.h>
#include <Inventor/VRMLnodes/SoVRMLElevationGrid.h>
#include <Inventor/VRMLnodes/SoVRMLExtrusion.h>
#include <Inventor/VRMLnodes/SoVRMLIndexedFaceSet.h>
#include <Inventor/VRMLnodes/SoVRMLSphere.h>
#include <Inventor/fields/SoMFInt32.h>
#include <Inventor/VRMLnodes/SoVRMLText.h>
#include <Inventor/fields/SoMFString.h>
#include <Inventor/nodes/SoAsciiText.h>
#include <Inventor/nodes/SoCone.h>
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoCylinder.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoCoordinate4.h>
#include <Inventor/nodes/SoFaceSet.h>
#include <Inventor/nodes/SoIndexedFaceSet.h>
#include <Inventor/nodes/SoIndexedNurbsSurface.h>
#include <Inventor/nodes/SoIndexedTriangleStripSet.h>
#include <Inventor/nodes/SoNurbsSurface.h>
#include <Inventor/nodes/SoQuadMesh.h>
#include <Inventor/nodes/SoSphere.h>
#include <Inventor/nodes/SoText3.h>
#include <Inventor/nodes/SoTriangleStripSet.h>
#include <Inventor/nodes/SoVertexProperty.h>

namespace {

// Clamps a zero or negative difference to 0, so a run of fewer than three vertices adds nothing
// instead of wrapping around as an unsigned value.
uint64_t positive(int64_t n) { return n > 0 ? uint64_t(n) : 0; }

// A face of n vertices makes n - 2 triangles, a strip as many.
uint64_t runTriangles(const SoMFInt32& counts)
{
    uint64_t triangles = 0;
    // Widening to int64_t before subtracting 2 keeps the subtraction from overflowing on the most
    // negative count; counts of -1 or 0 to 2 add nothing here. Example: counts {4, 3, -1} give 2 +
    // 1 + 0 = 3.
    for (int k = 0; k < counts.getNum(); ++k) triangles += positive(int64_t(counts[k]) - 2);
    return triangles;
}

// Counts the entries of -1, whose triangles the node alone cannot tell, so that the caller can
// weigh each against the longest coordinate list.
uint64_t restRuns(const SoMFInt32& counts)
{
    uint64_t runs = 0;
    for (int k = 0; k < counts.getNum(); ++k) runs += counts[k] == -1 ? 1 : 0;
    return runs;
}

uint64_t indexRunTriangles(const SoMFInt32& indices)
{
    uint64_t triangles = 0;
    int64_t run = 0;
    const int n = indices.getNum();
    // The values are fetched only when the field holds some, so an empty list gives a null pointer
    // that the loop never reads.
    const int32_t* values = n > 0 ? indices.getValues(0) : nullptr;
    // The loop runs one step past the end (k == n) so that the last run is closed even without a
    // trailing separator; any negative index ends a run. Example: {0,1,2,3,-1,4,5,6} gives runs of
    // 4 and 3, so 2 + 1 = 3 triangles.
    for (int k = 0; k <= n; ++k) {
        if (k < n && values[k] >= 0) {
            ++run;
            continue;
        }
        triangles += positive(run - 2);
        run = 0;
    }
    return triangles;
}

// The characters of a text, each of which makes at most kTrianglesPerGlyph
// triangles for each face of it drawn.
uint64_t textTriangles(const SoMFString& strings, uint64_t faces)
{
    uint64_t characters = 0;
    for (int k = 0; k < strings.getNum(); ++k) characters += uint64_t(strings[k].getLength());
    // Example: the strings "ab" and "c" drawn with 2 faces give 3 * 2 * 512 = 3072.
    return characters * faces * kTrianglesPerGlyph;
}

// Two triangles for each cell of a grid of rows x columns points.
uint64_t gridTriangles(int64_t rows, int64_t columns) { return 2 * positive(rows - 1) * positive(columns - 1); }

}  // namespace

// The first matching class wins, so a subclass of a listed type is counted as that type; a node
// matching none returns all fields zero. A cube or box is a fixed 12, two per face.
OwnTriangles ownTriangles(const SoNode* node)
{
    OwnTriangles own;
    if (node->isOfType(SoCube::getClassTypeId()) || node->isOfType(SoVRMLBox::getClassTypeId())) {
        own.triangles = 12;
    } else if (node->isOfType(SoSphere::getClassTypeId()) || node->isOfType(SoVRMLSphere::getClassTypeId())) {
        own.round = RoundShape::Sphere;
    } else if (node->isOfType(SoCone::getClassTypeId()) || node->isOfType(SoVRMLCone::getClassTypeId())) {
        own.round = RoundShape::Cone;
    } else if (node->isOfType(SoCylinder::getClassTypeId()) || node->isOfType(SoVRMLCylinder::getClassTypeId())) {
        own.round = RoundShape::Cylinder;
    } else if (node->isOfType(SoFaceSet::getClassTypeId())) {
        own.triangles = runTriangles(static_cast<const SoFaceSet*>(node)->numVertices);
        own.restRuns = restRuns(static_cast<const SoFaceSet*>(node)->numVertices);
    } else if (node->isOfType(SoTriangleStripSet::getClassTypeId())) {
        own.triangles = runTriangles(static_cast<const SoTriangleStripSet*>(node)->numVertices);
        own.restRuns = restRuns(static_cast<const SoTriangleStripSet*>(node)->numVertices);
    } else if (node->isOfType(SoCoordinate3::getClassTypeId())) {
        // Coordinate and vertex property nodes make no triangles themselves; their list length is
        // recorded so that -1 runs can be resolved against it.
        own.points = uint64_t(static_cast<const SoCoordinate3*>(node)->point.getNum());
    } else if (node->isOfType(SoCoordinate4::getClassTypeId())) {
        own.points = uint64_t(static_cast<const SoCoordinate4*>(node)->point.getNum());
    } else if (node->isOfType(SoVertexProperty::getClassTypeId())) {
        own.points = uint64_t(static_cast<const SoVertexProperty*>(node)->vertex.getNum());
    } else if (node->isOfType(SoQuadMesh::getClassTypeId())) {
        const auto* mesh = static_cast<const SoQuadMesh*>(node);
        // Example: 3 vertices per column and 4 per row give 2 * 2 * 3 = 12 triangles.
        own.triangles = gridTriangles(mesh->verticesPerColumn.getValue(), mesh->verticesPerRow.getValue());
    } else if (node->isOfType(SoIndexedFaceSet::getClassTypeId())) {
        own.triangles = indexRunTriangles(static_cast<const SoIndexedFaceSet*>(node)->coordIndex);
    } else if (node->isOfType(SoIndexedTriangleStripSet::getClassTypeId())) {
        own.triangles = indexRunTriangles(static_cast<const SoIndexedTriangleStripSet*>(node)->coordIndex);
    } else if (node->isOfType(SoVRMLIndexedFaceSet::getClassTypeId())) {
        own.triangles = indexRunTriangles(static_cast<const SoVRMLIndexedFaceSet*>(node)->coordIndex);
    } else if (node->isOfType(SoVRMLElevationGrid::getClassTypeId())) {
        const auto* grid = static_cast<const SoVRMLElevationGrid*>(node);
        // Example: a zDimension of 10 and an xDimension of 5 give 2 * 9 * 4 = 72.
        own.triangles = gridTriangles(grid->zDimension.getValue(), grid->xDimension.getValue());
    } else if (node->isOfType(SoVRMLExtrusion::getClassTypeId())) {
        // The sides, and a cap of the cross section at each end.
        const auto* extrusion = static_cast<const SoVRMLExtrusion*>(node);
        const int64_t cross = extrusion->crossSection.getNum();
        // Example: a spine of 3 points and a cross section of 5 give 2 * 2 * 4 = 16 side triangles
        // plus 2 * 3 = 6 for the caps, 22 in all.
        own.triangles = gridTriangles(extrusion->spine.getNum(), cross) + 2 * positive(cross - 2);
    } else if (node->isOfType(SoText3::getClassTypeId())) {
        // The front and the back are a face each, the sides about two.
        const auto* text = static_cast<const SoText3*>(node);
        const int parts = text->parts.getValue();
        // Example: FRONT and SIDES give 1 + 2 = 3 faces for each character.
        const uint64_t faces = ((parts & SoText3::FRONT) ? 1 : 0) + ((parts & SoText3::BACK) ? 1 : 0) +
                               ((parts & SoText3::SIDES) ? 2 : 0);
        own.triangles = textTriangles(text->string, faces);
    } else if (node->isOfType(SoAsciiText::getClassTypeId())) {
        own.triangles = textTriangles(static_cast<const SoAsciiText*>(node)->string, 1);
    } else if (node->isOfType(SoVRMLText::getClassTypeId())) {
        own.triangles = textTriangles(static_cast<const SoVRMLText*>(node)->string, 1);
    } else if (node->isOfType(SoNurbsSurface::getClassTypeId())) {
        // At least two triangles for each span of the control net.
        const auto* surface = static_cast<const SoNurbsSurface*>(node);
        // Example: 4 by 4 control points give 2 * 3 * 3 = 18.
        own.triangles = gridTriangles(surface->numUControlPoints.getValue(), surface->numVControlPoints.getValue());
    } else if (node->isOfType(SoIndexedNurbsSurface::getClassTypeId())) {
        const auto* surface = static_cast<const SoIndexedNurbsSurface*>(node);
        own.triangles = gridTriangles(surface->numUControlPoints.getValue(), surface->numVControlPoints.getValue());
    }
    return own;
}

uint64_t roundShapeTriangles(RoundShape shape, float complexity)
{
    // The library's slices and stacks at a complexity value, with its
    // bounds: a circle of 4 to 128 slices, a sphere of at least 3 stacks.
    auto steps = [&](double full, double fewest, double most) {
        // A non-finite complexity takes the upper bound; a negative one counts as 0 and is then
        // raised to the lower bound. Example: a cone at 0.5 gets floor(40 * 0.5) = 20 slices.
        const double wanted = std::isfinite(complexity) ? std::floor(full * std::max(complexity, 0.0f)) : most;
        return uint64_t(std::clamp(wanted, fewest, most));
    };
    // Spheres take 30 slices per unit of complexity, cones and cylinders 40.
    const uint64_t slices = steps(shape == RoundShape::Sphere ? 30 : 40, 4, 128);
    switch (shape) {
    case RoundShape::None: return 0;
    // Stacks only keep their lower bound of 3 in practice. Example: complexity 0.5 gives 15 slices
    // and 15 stacks, 2 * 15 * 15 = 450 triangles.
    case RoundShape::Sphere: return 2 * slices * steps(30, 3, 1e12);
    case RoundShape::Cone: return 2 * slices;        // the side and the bottom's fan
    case RoundShape::Cylinder: return 4 * slices;    // the side's quads and two fans
    }
    // Reached only for a value outside the enum's named cases.
    return 0;
}

uint64_t maxLoadableTriangles()
{
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // Falls back to the fixed cap when the page count or page size cannot be read.
    if (pages <= 0 || pageSize <= 0) return kMaxLoadedTriangles;
    uint64_t bytes = uint64_t(pages) * uint64_t(pageSize);
    // An address space limit, when one is set, lowers the bytes available below the physical
    // memory.
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        bytes = std::min<uint64_t>(bytes, limit.rlim_cur);
    // Example: 8 GiB of memory gives 2^33 / 512 = 2^24 triangles, below the 2^26 cap.
    return std::min(kMaxLoadedTriangles, bytes / kBytesPerLoadedTriangle);
}
