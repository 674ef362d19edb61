#pragma once
// The octree template behind the scene triangle octree and the mesh-edge
// octree. Cells are closed boxes, so an item touching a face shared by two
// cells goes into both. The root has depth 0; an item reaching depth 10 is
// stored there.
//
// Besides its cell every node keeps the bounds of the items stored in its
// subtree (myContentMin / myContentMax, empty while it holds none). Queries use
// them to skip subtrees that cannot contribute; they never change a result.

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/RefPointer.h"
#include "core/Vec.h"

inline constexpr int kOctreeMaxDepth = 10;

// Separating-axis test of the segment start-end against the closed box with
// the given centre and half size; touching counts, no tolerance is added.
inline bool segmentBoxOverlap(const Vec3d& centre, const Vec3d& halfSize, const Vec3d& start, const Vec3d& end)
{
    const Vec3d m = (start + end) * 0.5 - centre;
    const Vec3d d = (end - start) * 0.5;
    const Vec3d& e = halfSize;
    const double adx = std::fabs(d.x), ady = std::fabs(d.y), adz = std::fabs(d.z);
    if (e.x + adx < std::fabs(m.x)) return false;
    if (e.y + ady < std::fabs(m.y)) return false;
    if (e.z + adz < std::fabs(m.z)) return false;
    if (e.y * adz + e.z * ady < std::fabs(m.y * d.z - m.z * d.y)) return false;
    if (e.x * adz + e.z * adx < std::fabs(m.z * d.x - m.x * d.z)) return false;
    if (e.x * ady + e.y * adx < std::fabs(m.x * d.y - m.y * d.x)) return false;
    return true;
}

// Node is the instance's node class (derived from OctreeNode<Node>).
template <class Node>
class OctreeNode {
public:
    OctreeNode() = default;
    OctreeNode(const OctreeNode&) = delete;
    OctreeNode& operator=(const OctreeNode&) = delete;
    virtual ~OctreeNode() { releaseChildren(); }

    // The base makes no child; the instance's node class makes one of its own class.
    virtual RefPointer<Node> createChild(int /*octant*/) { return {}; }

    // Number of ancestors (root 0).
    int depth() const
    {
        int d = 0;
        for (const Node* p = myParent; p; p = p->myParent) ++d;
        return d;
    }

    // Minimum corner of the child cell in that octant: bit 0 upper x, bit 1
    // upper y, bit 2 upper z. Any other octant value gives (0, 0, 0).
    Vec3d childOrigin(int octant) const
    {
        if (octant < 0 || octant > 7) return Vec3d(0, 0, 0);
        Vec3d o = myOrigin;
        if (octant & 1) o.x += mySize.x / 2;
        if (octant & 2) o.y += mySize.y / 2;
        if (octant & 4) o.z += mySize.z / 2;
        return o;
    }

    Box3d childBox(int octant) const
    {
        const Vec3d o = childOrigin(octant);
        return Box3d(o, o + mySize * 0.5);
    }

    // The child in that octant, made on demand.
    Node* getChild(int octant)
    {
        if (!myChildren[octant]) myChildren[octant] = createChild(octant);
        return myChildren[octant].get();
    }

    // True when the box lies inside one closed child cell. The octant is a
    // free choice per axis, so the axes are tested one by one.
    bool fitsInChild(const Box3d& box) const
    {
        for (int a = 0; a < 3; ++a) {
            const double lo = myOrigin[a], half = mySize[a] / 2, mid = lo + half;
            const bool lower = lo <= box.min[a] && box.max[a] <= lo + half;
            const bool upper = mid <= box.min[a] && box.max[a] <= mid + half;
            if (!lower && !upper) return false;
        }
        return true;
    }

    // Bit i set when the box meets the closed child cell of octant i (exact comparisons).
    int octantsMeeting(const Box3d& box) const
    {
        int mask = 0xff;
        for (int a = 0; a < 3; ++a) {
            const double lo = myOrigin[a], half = mySize[a] / 2, mid = lo + half;
            const bool lower = lo <= box.max[a] && box.min[a] <= lo + half;
            const bool upper = mid <= box.max[a] && box.min[a] <= mid + half;
            // Octants with bit a clear lie in the lower half of axis a.
            static constexpr int kUpper[3] = {0xaa, 0xcc, 0xf0};
            if (!lower) mask &= kUpper[a];
            if (!upper) mask &= ~kUpper[a] & 0xff;
        }
        return mask;
    }

    // Closed boxes: touching counts.
    bool overlapsBox(const Box3d& box) const
    {
        const Vec3d hi = myOrigin + mySize;
        return std::fmax(myOrigin.x, box.min.x) <= std::fmin(hi.x, box.max.x) &&
               std::fmax(myOrigin.y, box.min.y) <= std::fmin(hi.y, box.max.y) &&
               std::fmax(myOrigin.z, box.min.z) <= std::fmin(hi.z, box.max.z);
    }

    bool intersectsSegment(const Vec3d& start, const Vec3d& end) const
    {
        const Vec3d half = mySize * 0.5;
        return segmentBoxOverlap(myOrigin + half, half, start, end);
    }

    // Frees the subtree from this node down, children in octant order.
    void releaseChildren()
    {
        for (auto& child : myChildren) {
            if (!child) continue;
            child->releaseChildren();
            child->myParent = nullptr;
            child = nullptr;
        }
    }

    // Widens the content bounds of this node and of its ancestors below
    // `top` (all of them when top is null).
    void extendContent(const Vec3d& lo, const Vec3d& hi, const OctreeNode* top = nullptr)
    {
        for (OctreeNode* n = this; n && n != top; n = n->myParent) {
            for (int a = 0; a < 3; ++a) {
                if (lo[a] < n->myContentMin[a]) n->myContentMin[a] = lo[a];
                if (hi[a] > n->myContentMax[a]) n->myContentMax[a] = hi[a];
            }
        }
    }
    bool hasContent() const { return myContentMin.x <= myContentMax.x; }

    int32_t myRefCount = 0;
    Vec3d myOrigin{0, 0, 0};
    Vec3d mySize{0, 0, 0};
    Node* myParent = nullptr;
    RefPointer<Node> myChildren[8];
    Vec3d myContentMin{kInf, kInf, kInf};
    Vec3d myContentMax{-kInf, -kInf, -kInf};

protected:
    static constexpr double kInf = std::numeric_limits<double>::infinity();

    // Sets up a freshly made child of this node in that octant.
    RefPointer<Node> adoptChild(Node* child, int octant)
    {
        child->myParent = static_cast<Node*>(this);
        child->myOrigin = childOrigin(octant);
        child->mySize = mySize * 0.5;
        return RefPointer<Node>(child);
    }
};

// The tree: a counted holder of the root cell (held by value).
template <class Node>
class Octree {
public:
    Octree() = default;
    Octree(const Octree&) = delete;
    Octree& operator=(const Octree&) = delete;
    virtual ~Octree() { myRoot.releaseChildren(); }

    int32_t myRefCount = 0;
    Node myRoot;
};

// The insertion procedure shared by both instances, one level at a time.
// overlaps(node, octant) tests the item against that child cell; store(node)
// stores it in a node. An item that no child accepts stays in the current
// node, so nothing is ever dropped (outside the root cell it stays in the
// root).
//
// What one level does with an item: the children that take it (none: the
// node stores it itself) and whether it fits one child (and goes on being
// inserted there) or straddles them above the minimum storage depth (and is
// pushed down into every child it overlaps).
struct OctreeStep {
    int octants = 0;  // bit i: the child of octant i takes the item
    bool pushDown = false;
};

// A triangle whose bounds miss a child cell cannot meet it, so the exact
// overlap test runs only for the children its bounds meet. overlaps reads
// only the node's own cell.
template <class Node, class Overlaps>
OctreeStep octreeStepAt(const Node* node, int depth, const Box3d& box, int minStorageDepth, Overlaps& overlaps)
{
    OctreeStep step;
    if (depth >= kOctreeMaxDepth) return step;
    const bool fits = node->fitsInChild(box);
    if (!fits && depth >= minStorageDepth) return step;
    step.pushDown = !fits;
    const int candidates = node->octantsMeeting(box);
    for (int i = 0; i < 8; ++i)
        if ((candidates & (1 << i)) && overlaps(node, i)) step.octants |= 1 << i;
    return step;
}

template <class Node, class Overlaps, class Store>
void octreeInsert(Node* node, int depth, const Box3d& box, int minStorageDepth, Overlaps& overlaps, Store& store);

template <class Node, class Overlaps, class Store>
void octreePushDown(Node* node, int depth, const Box3d& box, int minStorageDepth, Overlaps& overlaps, Store& store);

// The item's way through the child of that octant, one of the step's.
template <class Node, class Overlaps, class Store>
void octreeDescend(Node* node, int depth, int octant, const OctreeStep& step, const Box3d& box, int minStorageDepth,
                   Overlaps& overlaps, Store& store)
{
    Node* child = node->getChild(octant);
    if (!step.pushDown)
        octreeInsert(child, depth + 1, box, minStorageDepth, overlaps, store);
    else if (depth + 1 >= minStorageDepth)
        store(child);
    else
        octreePushDown(child, depth + 1, box, minStorageDepth, overlaps, store);
}

template <class Node, class Overlaps, class Store>
void octreePushDown(Node* node, int depth, const Box3d& box, int minStorageDepth, Overlaps& overlaps, Store& store)
{
    OctreeStep step;
    step.pushDown = true;
    const int candidates = node->octantsMeeting(box);
    for (int i = 0; i < 8; ++i)
        if ((candidates & (1 << i)) && overlaps(node, i)) step.octants |= 1 << i;
    if (!step.octants) {
        store(node);
        return;
    }
    for (int i = 0; i < 8; ++i)
        if (step.octants & (1 << i)) octreeDescend(node, depth, i, step, box, minStorageDepth, overlaps, store);
}

template <class Node, class Overlaps, class Store>
void octreeInsert(Node* node, int depth, const Box3d& box, int minStorageDepth, Overlaps& overlaps, Store& store)
{
    const OctreeStep step = octreeStepAt(node, depth, box, minStorageDepth, overlaps);
    if (!step.octants) {
        store(node);
        return;
    }
    for (int i = 0; i < 8; ++i)
        if (step.octants & (1 << i)) octreeDescend(node, depth, i, step, box, minStorageDepth, overlaps, store);
}
