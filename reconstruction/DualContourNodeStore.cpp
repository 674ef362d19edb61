#include "reconstruction/DualContourNodeStore.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

int bitLength(int value)
{
    unsigned v = unsigned(value);
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

int roundUpToPowerOfTwo(int r)
{
    if (r > 0 && (r & (r - 1)) == 0) return r;
    if (r == 0) return 1;
    return 1 << bitLength(r);
}

namespace {

// The octant of a branch that holds cell (x, y, z), or -1 when the cell lies
// outside the branch. The eight child boxes split the node without overlap,
// so this is the first octant whose box contains the cell.
int octantOf(const CellOctreeBranch& b, int x, int y, int z)
{
    int s = b.size.x, half = s / 2;
    int dx = x - b.origin.x, dy = y - b.origin.y, dz = z - b.origin.z;
    if (dx < 0 || dy < 0 || dz < 0 || dx >= s || dy >= s || dz >= s || half == 0) return -1;
    return (dx >= half ? 1 : 0) | (dy >= half ? 2 : 0) | (dz >= half ? 4 : 0);
}

}  // namespace

DualContourNodeStore::DualContourNodeStore()
{
    std::printf("DualContourNodeStore::DualContourNodeStore()\n");
    std::fflush(stdout);
}

DualContourNodeStore::~DualContourNodeStore()
{
    std::printf("DualContourNodeStore::~DualContourNodeStore()\n");
    std::fflush(stdout);
    freeData();
}

bool DualContourNodeStore::setup(int resolution)
{
    int n = roundUpToPowerOfTwo(resolution);
    mySize = n;
    std::printf("DualContourNodeStore::setup() internal octree size= %d\n", n);
    std::fflush(stdout);
    myOctree = new CellOctree;
    CellOctreeBranch& root = *myOctree->myRoot.myBranch;
    root.origin = {0, 0, 0};
    root.size = {int16_t(n), int16_t(n), int16_t(n)};
    myOccupancyGrid.initializeCleared(n, n, n);
    myNearGrid.initializeCleared(n, n, n);
    myPool.reserve(size_t(1) << 25);
    myLevels = bitLength(n) - 1;
    forgetWritePath();
    return true;
}

bool DualContourNodeStore::freeData()
{
    std::printf("DualContourNodeStore::freeData()\n");
    std::fflush(stdout);
    myOctree = nullptr;
    myOccupancyGrid.release();
    myNearGrid.release();
    myPool.release();
    for (auto& list : myFreeLists) std::vector<int32_t>().swap(list);
    // Nothing may read the released grids: every access is outside a grid of size 0.
    mySize = 0;
    myLevels = 0;
    forgetWritePath();
    return true;
}

bool DualContourNodeStore::accessCell(int x, int y, int z, DualContourCell& cell, bool create)
{
    if (!inGrid(x, y, z) || !myOctree) return false;
    if (create) {
        myOccupancyGrid.set(x, y, z, true);
        myNearGrid.setBlock(x - 1, y - 1, z - 1, 3, 3, 3);
        return insertOrFind(x, y, z, cell, true);
    }
    if (!myOccupancyGrid.get(x, y, z)) return false;
    return insertOrFind(x, y, z, cell, false);
}

CellOctreeNode* DualContourNodeStore::walkForWrite(int x, int y, int z)
{
    int depth = 0;
    if (myWritePathDepth >= 0) {
        const unsigned differing = unsigned(x ^ myWritePathCell[0]) | unsigned(y ^ myWritePathCell[1]) |
                                   unsigned(z ^ myWritePathCell[2]);
        depth = std::clamp(myLevels - bitLength(int(differing)), 0, myWritePathDepth);
    } else {
        myWritePath[0] = &myOctree->myRoot;
    }
    CellOctreeNode* node = myWritePath[size_t(depth)];
    while (node->myBranch) {
        int octant = octantOf(*node->myBranch, x, y, z);
        if (octant < 0 || depth + 1 >= int(myWritePath.size())) {
            forgetWritePath();
            return nullptr;
        }
        node = node->getOrCreateChild(octant);
        myWritePath[size_t(++depth)] = node;
    }
    myWritePathDepth = depth;
    myWritePathCell[0] = x;
    myWritePathCell[1] = y;
    myWritePathCell[2] = z;
    return node->myLeaf ? node : nullptr;
}

bool DualContourNodeStore::insertOrFind(int x, int y, int z, DualContourCell& cell, bool write)
{
    if (write) {
        CellOctreeNode* leafNode = walkForWrite(x, y, z);
        if (!leafNode) return false;
        writeCell(*leafNode, cell);
        return true;
    }
    CellOctreeNode* node = &myOctree->myRoot;
    while (node->myBranch) {
        int octant = octantOf(*node->myBranch, x, y, z);
        if (octant < 0) return false;
        CellOctreeNode* child = node->myBranch->children[octant].get();
        if (!child) {
            if (!write) return false;
            child = node->getOrCreateChild(octant);
        }
        node = child;
    }
    if (!node->myLeaf) return false;
    if (write)
        writeCell(*node, cell);
    else
        readCell(*node, cell);
    return true;
}

const CellOctreeNode* DualContourNodeStore::findLeaf(int x, int y, int z) const
{
    const CellOctreeNode* node = &myOctree->myRoot;
    while (node->myBranch) {
        int octant = octantOf(*node->myBranch, x, y, z);
        if (octant < 0) return nullptr;
        node = node->myBranch->children[octant].get();
        if (!node) return nullptr;
    }
    return node->myLeaf ? node : nullptr;
}

CellOctreeLeaf* DualContourNodeStore::leafAt(int x, int y, int z) const
{
    if (!isStored(x, y, z) || !myOctree) return nullptr;
    const CellOctreeNode* node = findLeaf(x, y, z);
    return node ? node->myLeaf.get() : nullptr;
}

void DualContourNodeStore::writeCell(CellOctreeNode& node, const DualContourCell& cell)
{
    CellOctreeLeaf& leaf = *node.myLeaf;
    int n = cellSampleCount(cell.flags);
    if (leaf.poolOffset < 0) {
        // Geometric growth: a fixed step would copy the whole pool over and over.
        if (myPool.capacity() - myPool.size() < 100) {
            size_t capacity = myPool.capacity();
            myPool.reserve(capacity + std::max<size_t>(10000, capacity / 2));
        }
        leaf.poolOffset = n > 0 ? allocateBlock(n - 1) : -1;
    } else {
        int m = cellSampleCount(cell.oldFlags);
        if (m != n) {
            if (m > 0) releaseBlock(leaf.poolOffset, m - 1);
            leaf.poolOffset = n > 0 ? allocateBlock(n - 1) : -1;
        }
    }
    if (leaf.poolOffset >= 0) {
        double* out = myPool.data() + leaf.poolOffset;
        for (int slot = 0; slot < 6; ++slot) {
            if (!cellSlotPresent(cell.flags, slot)) continue;
            const Vec3d& p = cell.points[slot];
            const Vec3d& nv = cell.normals[slot];
            const float* c = cell.colors[slot];
            out[0] = p.x; out[1] = p.y; out[2] = p.z;
            out[3] = nv.x; out[4] = nv.y; out[5] = nv.z;
            out[6] = c[0]; out[7] = c[1]; out[8] = c[2]; out[9] = c[3];
            out += kDoublesPerSample;
        }
    }
    leaf.vertex = cell.vertex;
    leaf.vertexIndex = cell.vertexIndex;
    leaf.flags = cell.hasVertex ? uint16_t(cell.flags | kCellHasVertexFlag) : cell.flags;
}

int32_t DualContourNodeStore::allocateBlock(int k)
{
    std::vector<int32_t>& list = myFreeLists[k];
    if (!list.empty()) {
        int32_t offset = list.back();
        list.pop_back();
        return offset;
    }
    size_t offset = myPool.size();
    // Offsets are 32-bit: a pool beyond them (or without memory) takes no more blocks.
    size_t end = offset + size_t(kDoublesPerSample) * (k + 1);
    if (end > size_t(INT32_MAX) || !myPool.resize(end, 0.0)) return -1;
    return int32_t(offset);
}

void DualContourNodeStore::releaseBlock(int32_t offset, int k)
{
    myFreeLists[k].push_back(offset);
}

void DualContourNodeStore::readCell(const CellOctreeNode& node, DualContourCell& cell) const
{
    readCellParts(*node.myLeaf, cell, kCellPositions | kCellNormals | kCellColors);
}

void DualContourNodeStore::readCellParts(const CellOctreeLeaf& leaf, DualContourCell& cell, int parts) const
{
    if (parts == 0) return;
    cell.vertex = leaf.vertex;
    cell.vertexIndex = leaf.vertexIndex;
    cell.flags = leaf.flags;
    cell.oldFlags = leaf.flags;
    cell.hasVertex = (leaf.flags & kCellHasVertexFlag) != 0;
    if (leaf.poolOffset < 0 || (parts & 7) == 0) return;
    const double* in = myPool.data() + leaf.poolOffset;
    for (int slot = 0; slot < 6; ++slot) {
        if (!cellSlotPresent(leaf.flags, slot)) continue;
        if (parts & kCellPositions) cell.points[slot] = {in[0], in[1], in[2]};
        if (parts & kCellNormals) cell.normals[slot] = {in[3], in[4], in[5]};
        if (parts & kCellColors)
            for (int c = 0; c < 4; ++c) cell.colors[slot][c] = float(in[6 + c]);
        in += kDoublesPerSample;
    }
}
