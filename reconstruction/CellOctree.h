#pragma once
// The sparse octree over the reconstruction grid whose leaves are the stored
// cells. Nodes exist only along the paths to stored cells; a node of edge
// length 2 has leaf-level children, one per stored cell.

#include <cstdint>
#include <memory>

#include "core/Vec.h"
#include "reconstruction/CellRecordPool.h"

// One stored cell.
struct CellOctreeLeaf {
    int32_t poolOffset = -1;  // first double of the cell's sample block; -1 = no block
    Vec3d vertex{0, 0, 0};
    int32_t vertexIndex = 0;
    uint16_t flags = 0;  // CellFlags, bit 15 included

    CELL_RECORD_POOLED(CellOctreeLeaf)
};

// Cells from min to max, both inclusive.
struct CellBox {
    Vec3s min, max;
    bool contains(int x, int y, int z) const
    {
        return x >= min.x && x <= max.x && y >= min.y && y <= max.y && z >= min.z && z <= max.z;
    }
};

class CellOctreeNode;

// Box and children of a node above the leaf level. Octant bit 0 = upper half
// in x, bit 1 = upper half in y, bit 2 = upper half in z.
struct CellOctreeBranch {
    Vec3s origin;
    Vec3s size;  // a power of two, equal on the three axes
    std::unique_ptr<CellOctreeNode> children[8];

    CELL_RECORD_POOLED(CellOctreeBranch)
};

class CellOctreeNodeBase {
public:
    virtual ~CellOctreeNodeBase() = default;
    virtual CellOctreeNode* createChild(int octant) = 0;
};

class CellOctreeNode : public CellOctreeNodeBase {
public:
    // Children are destroyed through the branch, then the records go.
    ~CellOctreeNode() override = default;
    // A new node for the octant: with a branch of half this node's size when
    // this node is larger than 2, else a leaf-level node without a branch.
    CellOctreeNode* createChild(int octant) override;

    Vec3s childOrigin(int octant) const;
    CellBox childBox(int octant) const;
    // The child of the octant, made (with a leaf record below a size-2 node)
    // when missing.
    CellOctreeNode* getOrCreateChild(int octant);

    std::unique_ptr<CellOctreeBranch> myBranch;  // null at the leaf level
    std::unique_ptr<CellOctreeLeaf> myLeaf;      // only at the leaf level

    CELL_RECORD_POOLED(CellOctreeNode)
};

class CellOctree {
public:
    CellOctree() { myRoot.myBranch = std::make_unique<CellOctreeBranch>(); }
    CellOctree(const CellOctree&) = delete;
    CellOctree& operator=(const CellOctree&) = delete;
    virtual ~CellOctree() = default;

    int32_t myRefCount = 0;
    CellOctreeNode myRoot;
};
