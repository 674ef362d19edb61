/*
 * Derives child boxes from a branch's origin and half its edge length, and makes children only
 * when asked, so the tree grows only along requested paths.
 */
#include "reconstruction/CellOctree.h"

Vec3s CellOctreeNode::childOrigin(int octant) const
{
    const CellOctreeBranch& b = *myBranch;
    // Example: origin (0, 0, 0), size 8, octant 5 (bits 0 and 2) gives origin (4, 0, 4).
    int16_t half = int16_t(b.size.x / 2);
    return {int16_t(b.origin.x + ((octant & 1) ? half : 0)), int16_t(b.origin.y + ((octant & 2) ? half : 0)),
            int16_t(b.origin.z + ((octant & 4) ? half : 0))};
}

CellBox CellOctreeNode::childBox(int octant) const
{
    Vec3s lo = childOrigin(octant);
    // Both ends are inclusive: size 8 gives last = 3, so the box is (4, 0, 4) to (7, 3, 7).
    int16_t last = int16_t(myBranch->size.x / 2 - 1);
    return {lo, {int16_t(lo.x + last), int16_t(lo.y + last), int16_t(lo.z + last)}};
}

CellOctreeNode* CellOctreeNode::createChild(int octant)
{
    auto* child = new CellOctreeNode;
    // A size-2 parent makes a leaf-level child without a branch; getOrCreateChild adds its leaf
    // record.
    if (myBranch->size.x > 2) {
        child->myBranch = std::make_unique<CellOctreeBranch>();
        child->myBranch->origin = childOrigin(octant);
        int16_t half = int16_t(myBranch->size.x / 2);
        child->myBranch->size = {half, half, half};
    }
    return child;
}

CellOctreeNode* CellOctreeNode::getOrCreateChild(int octant)
{
    std::unique_ptr<CellOctreeNode>& slot = myBranch->children[octant];
    if (!slot) {
        slot.reset(createChild(octant));
        if (myBranch->size.x == 2) slot->myLeaf = std::make_unique<CellOctreeLeaf>();
    }
    return slot.get();
}
