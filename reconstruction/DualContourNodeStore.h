#pragma once
// The sparse per-cell store of the reconstruction: a cell octree whose leaves
// are the stored cells, one pool of doubles holding every cell's surface
// samples in variable-length blocks (10 doubles per sample: position, normal,
// RGBA colour), and two bit grids: the stored cells, and the cells within one
// step of a stored cell. Cells are exchanged as expanded DualContourCell
// records. Reads (accessCell without create, leafAt, readCell, readCellParts)
// change nothing and may run on several threads while nobody writes.

#include <array>
#include <cstdint>
#include <vector>

#include "core/RefPointer.h"
#include "reconstruction/BinaryGrid.h"
#include "reconstruction/CellOctree.h"
#include "reconstruction/DualContourCell.h"
#include "reconstruction/SamplePool.h"

// 0 for 0, else one more than the position of the highest set bit.
int bitLength(int value);
// The grid size for a resolution: r itself when a power of two, 1 for 0,
// else the next power of two.
int roundUpToPowerOfTwo(int resolution);

class DualContourNodeStore {
public:
    static constexpr int kDoublesPerSample = 10;

    DualContourNodeStore();
    DualContourNodeStore(const DualContourNodeStore&) = delete;
    DualContourNodeStore& operator=(const DualContourNodeStore&) = delete;
    virtual ~DualContourNodeStore();

    // An empty store for a grid of N^3 cells, N the resolution rounded up to
    // a power of two (at least 2). The caller runs freeData first. False,
    // with the store left empty, when its bit grids or its pool cannot be
    // had; a pool that cannot grow later throws std::bad_alloc.
    bool setup(int resolution);
    // Empties the store: no octree, no grids, no pool, size 0.
    bool freeData();

    // create false: reads the stored cell (false when outside the grid or
    // not stored, the record untouched). create true: stores the record.
    bool accessCell(int x, int y, int z, DualContourCell& cell, bool create);
    // accessCell(x, y, z, cell, false) on a fresh record, change(cell), then
    // accessCell(x, y, z, cell, true), with one walk of the octree. A write.
    template <class Change>
    bool updateCell(int x, int y, int z, Change&& change)
    {
        if (!inGrid(x, y, z) || !myOctree) return false;
        const bool stored = myOccupancyGrid.get(x, y, z);
        CellOctreeNode* node = walkForWrite(x, y, z);
        if (!node) return false;
        DualContourCell cell;
        if (stored) readCell(*node, cell);
        change(cell);
        myOccupancyGrid.set(x, y, z, true);
        myNearGrid.setBlock(x - 1, y - 1, z - 1, 3, 3, 3);
        writeCell(*node, cell);
        return true;
    }
    // updateCell with the scan's change (the sample into slot 2a, the low
    // count bit of axis a set) without expanding the cell: the same leaf,
    // block, free lists and bits. markNear false leaves the near grid to the
    // caller (markNearCells).
    bool addSample(int x, int y, int z, int axis, const Vec3d& point, const Vec3d& normal, const float color[4],
                   bool markNear);
    // addSample(..., markNear false) for each sample in turn, the memory of
    // later samples (their bits, octree paths, leaves and blocks) fetched
    // while earlier ones are written. The octree is walked in the same order,
    // so nodes, leaves, blocks and free lists come out the same.
    struct NewSample {
        int x, y, z, axis;
        const Vec3d* point;
        const Vec3d* normal;
        const float* color;
    };
    void addSamples(const NewSample* samples, size_t count);
    // addSamples in two steps that may run on two threads, each in sample
    // order: the walks (creating the octree's nodes, giving each sample's
    // leaf or null), then the writes of leaves, blocks and bits. A walk only
    // reads and creates nodes, a write only touches what no walk reads.
    void walkSamples(const NewSample* samples, size_t count, CellOctreeLeaf** leaves);
    void writeSamples(const NewSample* samples, size_t count, CellOctreeLeaf* const* leaves);
    // The near grid's part of updateCell for every cell set in `rows` (r^3
    // bits, x fastest: row (y, z) starts at word (z r + y) wordsPerRow), on
    // up to `threads` threads: the same bits as the updates in any order.
    void markNearCells(const uint64_t* rows, int resolution, int wordsPerRow, int threads);
    // The leaf of a stored cell, or null.
    CellOctreeLeaf* leafAt(int x, int y, int z) const;
    // Expands a leaf-level node (all parts).
    void readCell(const CellOctreeNode& node, DualContourCell& cell) const;
    // Expands the CellParts selected by `parts` of a leaf.
    void readCellParts(const CellOctreeLeaf& leaf, DualContourCell& cell, int parts) const;

    bool isStored(int x, int y, int z) const
    {
        return inGrid(x, y, z) && myOccupancyGrid.get(x, y, z);
    }
    bool inGrid(int x, int y, int z) const
    {
        return unsigned(x) < unsigned(mySize) && unsigned(y) < unsigned(mySize) && unsigned(z) < unsigned(mySize);
    }

    int32_t myRefCount = 0;
    int32_t mySize = 0;
    RefPointer<CellOctree> myOctree;
    SamplePool myPool;
    std::vector<int32_t> myFreeLists[6];  // list k: released blocks of k + 1 samples
    BinaryGrid myOccupancyGrid;
    BinaryGrid myNearGrid;

private:
    friend class CellLeafFinder;
    // The walk from the root: a write creates missing nodes and stores the
    // record, a read expands the leaf. False when the path is missing (read).
    bool insertOrFind(int x, int y, int z, DualContourCell& cell, bool write);
    const CellOctreeNode* findLeaf(int x, int y, int z) const;
    // The write walk: creates missing nodes and gives the cell's leaf-level
    // node (null when the cell lies outside the root). It starts from the
    // deepest node of the previous write walk whose box holds the cell, since
    // writes come in runs of nearby cells; nodes are never removed, so the
    // remembered path stays valid until the octree is replaced.
    CellOctreeNode* walkForWrite(int x, int y, int z);
    void forgetWritePath() { myWritePathDepth = -1; }
    void writeCell(CellOctreeNode& node, const DualContourCell& cell);
    // The leaf's block for a cell going from oldCount to newCount samples:
    // a first block, or a block of the new size for the old one.
    void placeBlock(CellOctreeLeaf& leaf, int oldCount, int newCount);
    // addSample's change of the walked cell's leaf, block and occupancy bit.
    void writeSample(CellOctreeLeaf& leaf, int x, int y, int z, int axis, const Vec3d& point, const Vec3d& normal,
                     const float color[4]);
    // -1 beyond the 32-bit offsets; std::bad_alloc when the pool cannot grow.
    int32_t allocateBlock(int k);
    void releaseBlock(int32_t offset, int k);

    int myLevels = 0;  // branch levels above the leaves: log2(mySize)
    int myWritePathDepth = -1;  // -1: no path remembered
    int myWritePathCell[3] = {0, 0, 0};
    std::array<CellOctreeNode*, 32> myWritePath{};
};

// leafAt for a run of nearby cells on one thread: the walk starts from the
// deepest node of the previous walk whose box holds the cell. Only reads.
class CellLeafFinder {
public:
    explicit CellLeafFinder(const DualContourNodeStore& store) : myStore(store) {}
    // The same as store.leafAt(x, y, z).
    CellOctreeLeaf* find(int x, int y, int z);

private:
    const DualContourNodeStore& myStore;
    int myDepth = -1;  // -1: no path remembered
    int myCell[3] = {0, 0, 0};
    std::array<const CellOctreeNode*, 32> myPath{};
};
