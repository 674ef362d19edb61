/*
 * Stores reconstruction cells sparsely. A cell is found by descending the cell octree octant by
 * octant from the root, and the path of the last write, or of a CellLeafFinder's last read, is
 * kept so that the next nearby cell can restart part-way down. A leaf keeps the cell's vertex and
 * flags plus an offset into the shared pool of doubles, where the cell's present samples sit
 * packed in slot order. Blocks are sized by sample count and reused through six free lists, one
 * per size. setup must run before any access; freeData drops the octree, grids, pool and free
 * lists together.
 */
#include "reconstruction/DualContourNodeStore.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/WorkerThreads.h"

#include "reconstruction/SetBits.h"

// Counts shifts until v reaches zero: 5 (binary 101) gives 3 and 8 gives 4. A negative value
// converts to an unsigned with its top bit set, so it gives 32.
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

// Anything that is not a power of two moves one shift past its highest bit. 5 has bit length 3 and
// becomes 8; 1000 has bit length 10 and becomes 1024.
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
    // Only size.x is read, so every branch is treated as a cube. With origin 0 and size 8 (half
    // 4), cell (5, 2, 7) gives 1 | 0 | 4, which is octant 5.
    int s = b.size.x, half = s / 2;
    int dx = x - b.origin.x, dy = y - b.origin.y, dz = z - b.origin.z;
    // A branch of size 1 has half 0 and cannot be split, so it yields no octant.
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
    // Each octree level halves the box. For n = 256, bitLength is 9, so there are 8 branch levels
    // above the leaves.
    myLevels = bitLength(n) - 1;
    // The remembered path points into the octree that was just replaced, so it must not be reused.
    forgetWritePath();
    // Without its bits or its pool the store could hold nothing.
    if (!myOccupancyGrid.myData || !myNearGrid.myData || !myPool.reserve(size_t(1) << 25)) {
        std::printf("DualContourNodeStore::setup(): out of memory\n");
        std::fflush(stdout);
        // freeData also drops the new octree and both grids, so mySize returns to 0 and every
        // later access falls outside the grid.
        freeData();
        return false;
    }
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
    // Swapping with an empty vector returns each list's capacity; clear would keep it.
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
        // The occupancy bit and the 3x3x3 near block around the cell are set before the octree
        // write. From here on, the cell reads as stored.
        myOccupancyGrid.set(x, y, z, true);
        myNearGrid.setBlock(x - 1, y - 1, z - 1, 3, 3, 3);
        return insertOrFind(x, y, z, cell, true);
    }
    // The occupancy bit turns away unstored cells without walking the octree.
    if (!myOccupancyGrid.get(x, y, z)) return false;
    return insertOrFind(x, y, z, cell, false);
}

CellOctreeNode* DualContourNodeStore::walkForWrite(int x, int y, int z)
{
    int depth = 0;
    if (myWritePathDepth >= 0) {
        // Nodes at depth d cover aligned boxes of size 2^(myLevels - d), because the root starts
        // at 0 with a power-of-two size. Two cells share such a box when their coordinates agree
        // above that bit. For example, with 8 levels, (10, 4, 4) after (11, 4, 4) differ only in
        // bit 0, so the walk restarts at depth 7. The clamp stops the restart from going deeper
        // than the path actually reached.
        const unsigned differing = unsigned(x ^ myWritePathCell[0]) | unsigned(y ^ myWritePathCell[1]) |
                                   unsigned(z ^ myWritePathCell[2]);
        depth = std::clamp(myLevels - bitLength(int(differing)), 0, myWritePathDepth);
    } else {
        myWritePath[0] = &myOctree->myRoot;
    }
    CellOctreeNode* node = myWritePath[size_t(depth)];
    // Descends until a node without a branch is reached, creating children on the way and
    // recording each node so that the next walk can restart from it.
    while (node->myBranch) {
        int octant = octantOf(*node->myBranch, x, y, z);
        // A cell outside the node's box, or a path longer than the 32 recorded slots, ends the
        // walk. The path is forgotten because it no longer leads to a remembered cell.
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
    // The read walk starts at the root and creates nothing. A missing child means the cell was
    // never written.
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
    // The occupancy check filters unstored cells before the walk and also rejects coordinates
    // outside the grid.
    if (!isStored(x, y, z) || !myOctree) return nullptr;
    const CellOctreeNode* node = findLeaf(x, y, z);
    return node ? node->myLeaf.get() : nullptr;
}

void DualContourNodeStore::placeBlock(CellOctreeLeaf& leaf, int oldCount, int newCount)
{
    // A negative offset means the leaf has no block yet. Spare room is checked before allocating,
    // so that the appending path of allocateBlock rarely has to grow the pool.
    if (leaf.poolOffset < 0) {
        // Geometric growth: a fixed step would copy the whole pool over and over.
        if (myPool.capacity() - myPool.size() < 100) {
            size_t capacity = myPool.capacity();
            // For example, a full pool of 2^25 doubles is reserved up to 50,331,648 doubles. A
            // small pool grows by at least 10,000.
            myPool.reserve(capacity + std::max<size_t>(10000, capacity / 2));
        }
        // A cell left with no samples gets no block. Block size k + 1 maps to free list k, so
        // counts 1..6 use lists 0..5.
        leaf.poolOffset = newCount > 0 ? allocateBlock(newCount - 1) : -1;
    } else if (oldCount != newCount) {
        if (oldCount > 0) releaseBlock(leaf.poolOffset, oldCount - 1);
        leaf.poolOffset = newCount > 0 ? allocateBlock(newCount - 1) : -1;
    }
}

void DualContourNodeStore::writeCell(CellOctreeNode& node, const DualContourCell& cell)
{
    CellOctreeLeaf& leaf = *node.myLeaf;
    // The counts read only the low six bits of the flags, so the vertex bit in flags taken from
    // readCellParts does not change the block size.
    placeBlock(leaf, cellSampleCount(cell.oldFlags), cellSampleCount(cell.flags));
    if (leaf.poolOffset >= 0) {
        double* out = myPool.data() + leaf.poolOffset;
        // Present slots are packed in slot order with no gaps. Each takes 10 doubles: position,
        // normal and the four colour floats widened to double.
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
    // Reuse is last-released-first. A reused block keeps its old contents until the caller
    // overwrites it.
    std::vector<int32_t>& list = myFreeLists[k];
    if (!list.empty()) {
        int32_t offset = list.back();
        list.pop_back();
        return offset;
    }
    // Otherwise the block is appended zero-filled at the pool's end. For k = 2 this is 30 doubles.
    size_t offset = myPool.size();
    // Offsets are 32-bit: a pool beyond them takes no more blocks.
    size_t end = offset + size_t(kDoublesPerSample) * (k + 1);
    // The leaf then keeps offset -1, and writeCell skips its samples.
    if (end > size_t(INT32_MAX)) return -1;
    if (!myPool.resize(end, 0.0)) throw std::bad_alloc();
    return int32_t(offset);
}

void DualContourNodeStore::releaseBlock(int32_t offset, int k)
{
    // The doubles stay in the pool; only the offset is kept for a later block of the same size.
    myFreeLists[k].push_back(offset);
}

void DualContourNodeStore::readCell(const CellOctreeNode& node, DualContourCell& cell) const
{
    readCellParts(*node.myLeaf, cell, kCellPositions | kCellNormals | kCellColors);
}

void DualContourNodeStore::readCellParts(const CellOctreeLeaf& leaf, DualContourCell& cell, int parts) const
{
    if (parts == 0) return;
    // oldFlags is set equal to flags so that a later write of this record can tell how many
    // samples the leaf's block already holds.
    cell.vertex = leaf.vertex;
    cell.vertexIndex = leaf.vertexIndex;
    cell.flags = leaf.flags;
    cell.oldFlags = leaf.flags;
    cell.hasVertex = (leaf.flags & kCellHasVertexFlag) != 0;
    // Without a block, or when no sample part is asked for, the sample slots of the record keep
    // what they held before.
    if (leaf.poolOffset < 0 || (parts & 7) == 0) return;
    const double* in = myPool.data() + leaf.poolOffset;
    // in advances for each present slot, even when no part is copied from it, so the block's
    // packing order is followed.
    for (int slot = 0; slot < 6; ++slot) {
        if (!cellSlotPresent(leaf.flags, slot)) continue;
        if (parts & kCellPositions) cell.points[slot] = {in[0], in[1], in[2]};
        if (parts & kCellNormals) cell.normals[slot] = {in[3], in[4], in[5]};
        if (parts & kCellColors)
            for (int c = 0; c < 4; ++c) cell.colors[slot][c] = float(in[6 + c]);
        in += kDoublesPerSample;
    }
}

bool DualContourNodeStore::addSample(int x, int y, int z, int axis, const Vec3d& point, const Vec3d& normal,
                                     const float color[4], bool markNear)
{
    if (!inGrid(x, y, z) || !myOctree) return false;
    CellOctreeNode* node = walkForWrite(x, y, z);
    if (!node) return false;
    writeSample(*node->myLeaf, x, y, z, axis, point, normal, color);
    if (markNear) myNearGrid.setBlock(x - 1, y - 1, z - 1, 3, 3, 3);
    return true;
}

void DualContourNodeStore::writeSample(CellOctreeLeaf& leaf, int x, int y, int z, int axis, const Vec3d& point,
                                       const Vec3d& normal, const float color[4])
{
    // What updateCell would read (a cell not stored reads as a fresh record)
    // and how its change alters it.
    const bool stored = myOccupancyGrid.get(x, y, z);
    // The vertex bit is dropped here, so only the sample counts take part.
    const uint16_t oldFlags = stored ? uint16_t(leaf.flags & ~kCellHasVertexFlag) : 0;
    // Setting bit 0 of the axis count adds slot 2a and leaves every other slot's presence
    // unchanged. A count of 2 becomes 3, which keeps both slots.
    const uint16_t flags = uint16_t(oldFlags | (1u << (2 * axis)));
    const int slot = 2 * axis;
    // The samples of the present slots, in slot order, the new one in its slot.
    double samples[6][kDoublesPerSample];
    // All samples are gathered before placeBlock. allocateBlock may resize the pool and move its
    // storage, so the old block must have been read through in before that.
    const double* in = stored && leaf.poolOffset >= 0 ? myPool.data() + leaf.poolOffset : nullptr;
    int count = 0;
    for (int k = 0; k < 6; ++k) {
        const bool was = cellSlotPresent(oldFlags, k);
        // A sample already in slot 2a is replaced. For example, with old slots 0 and 4 and a new
        // sample on axis 1, the block [s0, s4] becomes [s0, new, s4] and moves from a two-sample
        // block to a three-sample block.
        if (k == slot) {
            double* out = samples[count];
            out[0] = point.x; out[1] = point.y; out[2] = point.z;
            out[3] = normal.x; out[4] = normal.y; out[5] = normal.z;
            for (int c = 0; c < 4; ++c) out[6 + c] = color[c];
            ++count;
        } else if (cellSlotPresent(flags, k)) {
            if (in) std::memcpy(samples[count], in, sizeof samples[count]);
            else std::memset(samples[count], 0, sizeof samples[count]);  // what an empty read gives
            ++count;
        }
        // in advances by old presence, so it stays aligned with the old block's packing.
        if (was && in) in += kDoublesPerSample;
    }
    placeBlock(leaf, cellSampleCount(oldFlags), cellSampleCount(flags));
    if (leaf.poolOffset >= 0)
        std::memcpy(myPool.data() + leaf.poolOffset, samples, sizeof(double) * kDoublesPerSample * size_t(count));
    if (stored) {
        // OR-ing keeps the leaf's vertex bit.
        leaf.flags = uint16_t(leaf.flags | flags);
    } else {
        // A cell not yet stored takes no vertex from whatever the leaf held.
        leaf.vertex = Vec3d(0, 0, 0);
        leaf.vertexIndex = 0;
        leaf.flags = flags;
    }
    // The occupancy bit is set last; the read of stored above needed the old value.
    myOccupancyGrid.set(x, y, z, true);
}

void DualContourNodeStore::addSamples(const NewSample* samples, size_t count)
{
    // All walks run before any write. The octree is therefore built in sample order, just as
    // interleaved addSample calls would build it.
    std::vector<CellOctreeLeaf*> leaves(count);
    walkSamples(samples, count, leaves.data());
    writeSamples(samples, count, leaves.data());
}

void DualContourNodeStore::walkSamples(const NewSample* samples, size_t count, CellOctreeLeaf** leaves)
{
    for (size_t i = 0; i < count; ++i) {
        const NewSample& s = samples[i];
        // Each walk leaves the path for the next one, so consecutive nearby samples restart deep
        // in the tree.
        CellOctreeNode* node = myOctree && inGrid(s.x, s.y, s.z) ? walkForWrite(s.x, s.y, s.z) : nullptr;
        leaves[i] = node ? node->myLeaf.get() : nullptr;
    }
}

void DualContourNodeStore::writeSamples(const NewSample* samples, size_t count, CellOctreeLeaf* const* leaves)
{
    // The leaf and the bits of sample i + kAhead and the block of sample
    // i + 1 are fetched while sample i is written.
    constexpr size_t kAhead = 8;
    auto fetch = [&](size_t i) {
        const NewSample& s = samples[i];
        if (!leaves[i]) return;  // outside the grid: nothing to fetch
        // __builtin_prefetch is only a hint; it never changes what is written. The second argument
        // asks for the line in order to write it. The occupancy grid is fetched at the byte that
        // holds the cell's bit.
        __builtin_prefetch(leaves[i], 1);
        __builtin_prefetch(myOccupancyGrid.myData.get() + (myOccupancyGrid.indexOf(s.x, s.y, s.z) >> 3), 1);
    };
    for (size_t i = 0; i < count && i < kAhead; ++i) fetch(i);
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) fetch(i + kAhead);
        // The next sample's offset is read before sample i is written. If both samples name the
        // same leaf, the block may move, and the only cost is a wasted fetch of the first 192
        // bytes.
        if (i + 1 < count && leaves[i + 1] && leaves[i + 1]->poolOffset >= 0) {
            const char* block = reinterpret_cast<const char*>(myPool.data() + leaves[i + 1]->poolOffset);
            __builtin_prefetch(block);
            __builtin_prefetch(block + 64);
            __builtin_prefetch(block + 128);
        }
        const NewSample& s = samples[i];
        if (leaves[i]) writeSample(*leaves[i], s.x, s.y, s.z, s.axis, *s.point, *s.normal, s.color);
    }
}

void DualContourNodeStore::markNearCells(const uint64_t* rows, int resolution, int wordsPerRow, int threads)
{
    // Rows cover only the first resolution cells of each axis, which may be fewer than n.
    const int n = myNearGrid.mySizeX;
    if (n <= 0 || resolution <= 0) return;
    // Slab x of the grid is bits [x n^2, (x + 1) n^2): whole bytes from n = 4
    // on, so threads owning different slabs never share a byte.
    if (n < 4) threads = 1;
    // Threads are limited to one per slab, so each thread owns at least one x slab.
    threads = std::max(1, std::min(threads, n));
    auto markSlabs = [&](int x0, int x1) {
        for (int z = 0; z < resolution; ++z)
            for (int y = 0; y < resolution; ++y) {
                const uint64_t* row = rows + (size_t(z) * resolution + y) * size_t(wordsPerRow);
                forEachSetBit(row, wordsPerRow, [&](int x) {
                    // Each set bit marks x - 1..x + 1, clipped to the thread's slab. In slab [4,
                    // 8), a bit at x = 3 marks x = 4 only, and a bit at x = 8 marks x = 7 only.
                    // Every bit in every row is seen by each thread, and each thread keeps only
                    // its own part.
                    if (x + 1 < x0 || x - 1 >= x1) return;
                    myNearGrid.setBlock(std::max(x - 1, x0), y - 1, z - 1, std::min(x + 2, x1) - std::max(x - 1, x0),
                                        3, 3);
                });
            }
    };
    if (threads == 1) {
        markSlabs(0, n);
        return;
    }
    // Thread t takes x from n t / T up to n (t + 1) / T. With n = 8 and 3 threads, the slabs are
    // [0, 2), [2, 5) and [5, 8).
    runTasksOnThreads(size_t(threads), [&](size_t t) { markSlabs(n * int(t) / threads, n * (int(t) + 1) / threads); });
}

CellOctreeLeaf* CellLeafFinder::find(int x, int y, int z)
{
    if (!myStore.isStored(x, y, z) || !myStore.myOctree) return nullptr;
    int depth = 0;
    // This uses the same shared-box depth as walkForWrite, and it is valid for the same reason:
    // nodes are never removed while the octree lives.
    if (myDepth >= 0) {
        const unsigned differing = unsigned(x ^ myCell[0]) | unsigned(y ^ myCell[1]) | unsigned(z ^ myCell[2]);
        depth = std::clamp(myStore.myLevels - bitLength(int(differing)), 0, myDepth);
    } else {
        myPath[0] = &myStore.myOctree->myRoot;
    }
    const CellOctreeNode* node = myPath[size_t(depth)];
    CellOctreeLeaf* leaf = nullptr;
    for (;;) {
        if (!node->myBranch) {
            leaf = node->myLeaf.get();
            break;
        }
        const int octant = octantOf(*node->myBranch, x, y, z);
        // A missing child ends the walk with a null leaf. The depth reached is still remembered,
        // because that path leads towards the cell.
        if (octant < 0 || depth + 1 >= int(myPath.size())) break;
        const CellOctreeNode* child = node->myBranch->children[octant].get();
        if (!child) break;
        node = child;
        myPath[size_t(++depth)] = node;
    }
    // The path up to `depth` leads towards this cell.
    myDepth = depth;
    myCell[0] = x;
    myCell[1] = y;
    myCell[2] = z;
    return leaf;
}
