/*
 * Checks the dual-contouring cell store against hand-worked values and against itself. bitLength
 * and roundUpToPowerOfTwo match the rounding that setup() applies to the resolution, and
 * BinaryGrid is the flat bit array behind the store's occupancy and near grids. accessCell is the
 * reference path: it reads or writes one cell, keeps sample data in pool blocks sized by the
 * sample count and reuses freed blocks through myFreeLists. Later tests drive updateCell,
 * addSample/addSamples followed by markNearCells, and CellLeafFinder with seeded random walks, and
 * they require pools, free lists, grids and leaves identical to the reference. The store prints
 * setup and teardown lines to stdout, so the tests capture that output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "reconstruction/DualContourNodeStore.h"
#include "tests/TestOutputCapture.h"

namespace {

// All six slots are filled whatever the flags say, but the store keeps only the flagged slots,
// which lets the tests see an absent slot read back as zero. At seed 3, slot s holds point (3+s,
// 3+10s, 3-s) and normal (0, 0, 3+s), and every slot's colours are 0, 0.125, 0.25 and 0.375, all
// exact in float.
DualContourCell sampledCell(uint16_t flags, double seed)
{
    DualContourCell cell;
    cell.flags = flags;
    for (int s = 0; s < 6; ++s) {
        cell.points[s] = {seed + s, seed + 10 * s, seed - s};
        cell.normals[s] = {0, 0, seed + s};
        for (int c = 0; c < 4; ++c) cell.colors[s][c] = float(0.125 * c);
    }
    return cell;
}

// Both stores hold the cell in a leaf with the same block and flags.
void expectSameLeafPlacement(const DualContourNodeStore& store, const DualContourNodeStore& plain, int cx, int cy, int cz)
{
    // ASSERT_TRUE here returns only from this helper; the calling test carries on.
    const CellOctreeLeaf* a = store.leafAt(cx, cy, cz);
    const CellOctreeLeaf* b = plain.leafAt(cx, cy, cz);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->poolOffset, b->poolOffset);
    EXPECT_EQ(a->flags, b->flags);
}

// bitLength counts the bits up to the highest set bit: 0 for 0, and 32 for -1, whose 32 bits are
// all set. roundUpToPowerOfTwo gives the smallest power of two that is not below the value, and it
// maps 0 to 1.
TEST(BitLength, Table)
{
    struct Case { int value, bits, rounded; } cases[] = {
        {0, 0, 1}, {1, 1, 1}, {2, 2, 2}, {3, 2, 4}, {100, 7, 128}, {128, 8, 128}, {129, 8, 256}, {1024, 11, 1024},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bitLength(c.value), c.bits) << c.value;
        EXPECT_EQ(roundUpToPowerOfTwo(c.value), c.rounded) << c.value;
    }
    EXPECT_EQ(bitLength(-1), 32);
}

// A 2×2×2 grid's eight bits fit in one byte, and the printed voxel limit is 2^32.
TEST(BinaryGrid, ClearedSetGetAndBlockClipping)
{
    BinaryGrid grid;
    StdoutCapture capturedStdout;
    grid.initializeCleared(2, 2, 2);
    std::string out = capturedStdout.take();
    EXPECT_EQ(out,
              "BinaryGrid::initialize(): myVoxelLimit= 4294967296\n"
              "BinaryGrid::initialize(): num voxels= 8\n"
              "     voxels= 2, 2, 2\n");
    ASSERT_EQ(grid.byteCount(), 1u);
    EXPECT_EQ(grid.myData[0], 0);
    grid.set(1, 0, 1, true);  // bit (1 * 2 + 0) * 2 + 1 = 5
    EXPECT_EQ(grid.myData[0], 1 << 5);
    EXPECT_TRUE(grid.get(1, 0, 1));
    grid.set(1, 0, 1, false);
    EXPECT_EQ(grid.myData[0], 0);

    stdoutOf([&] { grid.initializeCleared(4, 4, 4); });
    // The expected bits match a block three cells wide starting at -1, that is -1..1, clipped to
    // the grid, so only 0..1 is set on each axis.
    grid.setBlock(-1, -1, -1, 3, 3, 3);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            for (int z = 0; z < 4; ++z) EXPECT_EQ(grid.get(x, y, z), x < 2 && y < 2 && z < 2);
    // After release the sizes read zero and the data pointer is null.
    grid.release();
    EXPECT_EQ(grid.mySizeX, 0);
    EXPECT_EQ(grid.myData, nullptr);
}

TEST(BinaryGrid, TooManyVoxelsWarns)
{
    // Counted without overflow; the warning comes before the allocation.
    BinaryGrid grid;
    StdoutCapture capturedStdout;
    // 2048·2048·1025 = 4,299,161,600, which is just above the 2^32 = 4,294,967,296 limit and
    // beyond the range of 32 bits.
    grid.initialize(2048, 2048, 1025);
    std::string out = capturedStdout.take();
    EXPECT_NE(out.find("num voxels= 4299161600\n"), std::string::npos);
    EXPECT_NE(out.find("BinaryGrid::initialize(): too many voxels\n"), std::string::npos);
}

class NodeStoreTest : public testing::Test {
protected:
    // Every fixture test starts from a 16-cell store; the setup message is captured and then
    // discarded.
    void SetUp() override
    {
        StdoutCapture capturedStdout;
        store.setup(16);
        capturedStdout.take();
    }
    DualContourNodeStore store;
};

TEST(NodeStore, SetupRoundsAndReports)
{
    // 100 rounds to 128 and 129 to 256, while 2 stays 2. Both grids take the rounded size, and the
    // pool has room reserved for at least 2^25 doubles.
    struct Case { int resolution, size; } cases[] = {{100, 128}, {128, 128}, {129, 256}, {2, 2}};
    for (const Case& c : cases) {
        StdoutCapture capturedStdout;
        {
            DualContourNodeStore store;
            store.setup(c.resolution);
            EXPECT_EQ(store.mySize, c.size);
            EXPECT_EQ(store.myOccupancyGrid.mySizeX, c.size);
            EXPECT_EQ(store.myNearGrid.mySizeZ, c.size);
            EXPECT_GE(store.myPool.capacity(), size_t(1) << 25);
        }
        std::string out = capturedStdout.take();
        EXPECT_NE(out.find("DualContourNodeStore::DualContourNodeStore()\n"
                           "DualContourNodeStore::setup() internal octree size= " +
                           std::to_string(c.size) + "\n"),
                  std::string::npos);
        EXPECT_NE(out.find("DualContourNodeStore::~DualContourNodeStore()\nDualContourNodeStore::freeData()\n"),
                  std::string::npos);
    }
}

// Coordinates outside 0..mySize-1 fail for both reads and writes, and reading a cell that was
// never written also fails. None of these calls change the caller's cell, create a leaf or set a
// near bit.
TEST_F(NodeStoreTest, OutsideAndUnwrittenCellsChangeNothing)
{
    DualContourCell cell = sampledCell(1, 3);
    DualContourCell before = cell;
    EXPECT_FALSE(store.accessCell(-1, 0, 0, cell, false));
    EXPECT_FALSE(store.accessCell(store.mySize, 0, 0, cell, true));
    EXPECT_FALSE(store.accessCell(0, 0, store.mySize, cell, true));
    EXPECT_FALSE(store.accessCell(4, 4, 4, cell, false));
    EXPECT_EQ(cell.points[0], before.points[0]);
    EXPECT_EQ(cell.flags, before.flags);
    EXPECT_EQ(store.leafAt(4, 4, 4), nullptr);
    EXPECT_EQ(store.leafAt(-1, 0, 0), nullptr);
    for (int x = 0; x < 16; ++x) EXPECT_FALSE(store.myNearGrid.get(x, 0, 0));
}

TEST_F(NodeStoreTest, WriteReadRoundTripAndSeparateLeaves)
{
    // The flags hold a two-bit sample count for each axis at bit 2·axis: 1 is one X sample and 1
    // << 4 is one Z sample, so a has two samples, in slots 0 and 4, and b has one, in slot 2.
    DualContourCell a = sampledCell(1 | (1 << 4), 1);  // X and Z samples
    a.vertex = {1, 2, 3};
    a.vertexIndex = 42;
    a.hasVertex = true;
    DualContourCell b = sampledCell(1 << 2, 7);  // a Y sample
    ASSERT_TRUE(store.accessCell(1, 3, 3, b, true));
    ASSERT_TRUE(store.accessCell(0, 3, 3, a, true));

    DualContourCell ra, rb;
    ASSERT_TRUE(store.accessCell(0, 3, 3, ra, false));
    ASSERT_TRUE(store.accessCell(1, 3, 3, rb, false));
    // Because hasVertex was set, the stored flags gain kCellHasVertexFlag, and oldFlags comes back
    // equal to flags.
    EXPECT_EQ(ra.flags, uint16_t(a.flags | kCellHasVertexFlag));
    EXPECT_EQ(ra.oldFlags, ra.flags);
    EXPECT_TRUE(ra.hasVertex);
    EXPECT_EQ(ra.vertexIndex, 42);
    EXPECT_EQ(ra.vertex, Vec3d(1, 2, 3));
    EXPECT_EQ(ra.points[0], a.points[0]);
    EXPECT_EQ(ra.points[4], a.points[4]);
    EXPECT_EQ(ra.normals[4], a.normals[4]);
    EXPECT_EQ(ra.colors[4][3], a.colors[4][3]);
    EXPECT_EQ(ra.points[2], Vec3d(0, 0, 0));  // absent slot untouched
    EXPECT_EQ(rb.points[2], b.points[2]);
    EXPECT_FALSE(rb.hasVertex);
    EXPECT_NE(store.leafAt(0, 3, 3), store.leafAt(1, 3, 3));
    EXPECT_EQ(store.leafAt(0, 3, 3)->poolOffset, 10);  // b's block came first
}

// A cell with a vertex but no samples gets a leaf that holds the vertex and its index directly,
// with poolOffset -1 and no pool space.
TEST_F(NodeStoreTest, CellWithoutSamplesHasNoBlock)
{
    DualContourCell cell;
    cell.vertex = {0.5, 0.25, 0.125};
    cell.vertexIndex = 9;
    cell.hasVertex = true;
    ASSERT_TRUE(store.accessCell(2, 2, 2, cell, true));
    const CellOctreeLeaf* leaf = store.leafAt(2, 2, 2);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->poolOffset, -1);
    EXPECT_EQ(leaf->vertexIndex, 9);
    EXPECT_EQ(leaf->vertex, cell.vertex);
    EXPECT_EQ(leaf->flags, kCellHasVertexFlag);
    EXPECT_TRUE(store.myPool.empty());
}

TEST_F(NodeStoreTest, GrowingCellReleasesItsBlockForReuse)
{
    // A one-sample block is 10 doubles, placed at offset 0.
    DualContourCell cell = sampledCell(1, 1);
    ASSERT_TRUE(store.accessCell(5, 5, 5, cell, true));
    EXPECT_EQ(store.leafAt(5, 5, 5)->poolOffset, 0);
    // Reading first brings the stored X sample into cell, so the write below carries both samples.
    ASSERT_TRUE(store.accessCell(5, 5, 5, cell, false));
    cell.flags |= 1 << 2;  // a Y sample joins
    cell.points[2] = {9, 9, 9};
    ASSERT_TRUE(store.accessCell(5, 5, 5, cell, true));
    // With two samples the cell moves to a new 20-double block at offset 10. Its old block goes to
    // myFreeLists[0], the list that one-sample blocks return to, and the pool holds 10 + 20 = 30
    // doubles.
    EXPECT_EQ(store.leafAt(5, 5, 5)->poolOffset, 10);
    EXPECT_EQ(store.myPool.size(), 30u);
    ASSERT_EQ(store.myFreeLists[0].size(), 1u);
    EXPECT_EQ(store.myFreeLists[0][0], 0);

    DualContourCell read;
    ASSERT_TRUE(store.accessCell(5, 5, 5, read, false));
    EXPECT_EQ(read.points[0], cell.points[0]);
    EXPECT_EQ(read.points[2], Vec3d(9, 9, 9));

    DualContourCell other = sampledCell(1 << 4, 3);
    ASSERT_TRUE(store.accessCell(9, 1, 1, other, true));
    // The next one-sample cell takes offset 0 back from that free list, so the pool does not grow.
    EXPECT_EQ(store.leafAt(9, 1, 1)->poolOffset, 0);
    EXPECT_TRUE(store.myFreeLists[0].empty());
    EXPECT_EQ(store.myPool.size(), 30u);
}

TEST_F(NodeStoreTest, TwoSamplesOnOneEdgeUseBothSlots)
{
    // A Y count of 2 is written as 2 << 2; the two samples use slots 2 and 3 of one 20-double
    // block.
    DualContourCell cell = sampledCell(2 << 2, 4);  // Y count 2
    ASSERT_TRUE(store.accessCell(3, 4, 5, cell, true));
    DualContourCell read;
    ASSERT_TRUE(store.accessCell(3, 4, 5, read, false));
    EXPECT_EQ(read.points[2], cell.points[2]);
    EXPECT_EQ(read.points[3], cell.points[3]);
    EXPECT_EQ(read.points[0], Vec3d(0, 0, 0));
    EXPECT_EQ(store.myPool.size(), 20u);
}

// Even a cell with no samples and no vertex is stored. The occupancy grid marks only the cell
// itself, and the near grid marks its 3×3×3 neighbourhood, clipped at the grid's low corner for
// (0, 0, 0).
TEST_F(NodeStoreTest, NearBitsAroundStoredCells)
{
    DualContourCell cell;
    ASSERT_TRUE(store.accessCell(5, 5, 5, cell, true));
    ASSERT_TRUE(store.accessCell(0, 0, 0, cell, true));
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            for (int z = 0; z < 16; ++z) {
                bool nearMiddle = x >= 4 && x <= 6 && y >= 4 && y <= 6 && z >= 4 && z <= 6;
                bool nearCorner = x <= 1 && y <= 1 && z <= 1;
                EXPECT_EQ(store.myNearGrid.get(x, y, z), nearMiddle || nearCorner);
                EXPECT_EQ(store.myOccupancyGrid.get(x, y, z), (x == 5 && y == 5 && z == 5) || (x + y + z == 0));
            }
}

TEST_F(NodeStoreTest, ReadPartsCopiesOnlySelectedParts)
{
    DualContourCell cell = sampledCell(1, 2);
    cell.vertexIndex = 3;
    ASSERT_TRUE(store.accessCell(7, 7, 7, cell, true));
    DualContourCell read;
    read.colors[0][0] = 0.75f;
    // Only the parts named in the mask, positions and normals here, are copied, so the preset
    // colour stays 0.75; vertexIndex and flags still come back.
    store.readCellParts(*store.leafAt(7, 7, 7), read, kCellPositions | kCellNormals);
    EXPECT_EQ(read.points[0], cell.points[0]);
    EXPECT_EQ(read.normals[0], cell.normals[0]);
    EXPECT_EQ(read.colors[0][0], 0.75f);
    EXPECT_EQ(read.vertexIndex, 3);
    EXPECT_EQ(read.flags, 1);
}

TEST_F(NodeStoreTest, FreeDataLeavesAnEmptyStore)
{
    DualContourCell cell = sampledCell(1, 1);
    ASSERT_TRUE(store.accessCell(5, 5, 5, cell, true));
    StdoutCapture capturedStdout;
    // freeData prints one line, and afterwards no cell can be read or written until setup() runs
    // again.
    store.freeData();
    EXPECT_EQ(capturedStdout.take(), "DualContourNodeStore::freeData()\n");
    EXPECT_EQ(store.mySize, 0);
    EXPECT_TRUE(store.myOctree.isNull());
    EXPECT_EQ(store.myPool.capacity(), 0u);
    // Nothing reaches the released grids.
    EXPECT_FALSE(store.accessCell(5, 5, 5, cell, false));
    EXPECT_FALSE(store.accessCell(0, 0, 0, cell, true));
    EXPECT_EQ(store.leafAt(5, 5, 5), nullptr);
    stdoutOf([&] { store.setup(8); });
    EXPECT_TRUE(store.accessCell(5, 5, 5, cell, true));
}

TEST_F(NodeStoreTest, EveryCellOfTheGridHasItsOwnLeaf)
{
    // Fill a whole small grid in a scattered order; every cell reads back its own data.
    StdoutCapture capturedStdout;
    store.freeData();
    store.setup(4);
    capturedStdout.take();
    // i·37 mod 64 visits each of 0..63 exactly once, because 37 is odd and so shares no factor
    // with 64. c splits into x = c >> 4, y = (c >> 2) & 3 and z = c & 3, and a point x equal to c
    // identifies the cell when it is read back.
    for (int i = 0; i < 64; ++i) {
        int c = (i * 37) % 64;
        DualContourCell cell = sampledCell(1, c);
        ASSERT_TRUE(store.accessCell(c >> 4, (c >> 2) & 3, c & 3, cell, true));
    }
    for (int c = 0; c < 64; ++c) {
        DualContourCell read;
        ASSERT_TRUE(store.accessCell(c >> 4, (c >> 2) & 3, c & 3, read, false));
        EXPECT_EQ(read.points[0].x, double(c));
    }
}

// Counts the leaf at this node plus the leaves under every child branch, recursively.
int countLeaves(const CellOctreeNode& node)
{
    int n = node.myLeaf ? 1 : 0;
    if (node.myBranch)
        for (const auto& child : node.myBranch->children)
            if (child) n += countLeaves(*child);
    return n;
}

TEST_F(NodeStoreTest, UpdatesInRunsAndJumpsMatchReadThenWrite)
{
    // Runs of neighbouring cells and jumps across the grid, each adding one
    // axis sample: updateCell against accessCell read + write on a second
    // store, and every cell read back through a walk from the root.
    DualContourNodeStore plain;
    StdoutCapture capturedStdout;
    store.freeData();
    store.setup(32);
    plain.setup(32);
    capturedStdout.take();
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, keeping the top 24 bits of each value,
    // makes every run of this walk the same.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    int x = 0, y = 0, z = 0;
    for (int step = 0; step < 3000; ++step) {
        // About one step in eight jumps anywhere in the grid. The other steps move x and y by
        // -1..1 within 0..31 and leave z alone, which gives runs of neighbouring cells.
        if (next() % 8 == 0) {
            x = int(next() % 32), y = int(next() % 32), z = int(next() % 32);
        } else {
            x = std::clamp(x + int(next() % 3) - 1, 0, 31);
            y = std::clamp(y + int(next() % 3) - 1, 0, 31);
        }
        const int axis = int(next() % 3);
        auto change = [&](DualContourCell& cell) {
            cell.points[2 * axis] = {double(step), double(x), double(axis)};
            // Setting a count bit that is already set keeps the count at one, so repeated visits
            // overwrite slot 2·axis instead of adding a sample.
            cell.flags |= uint16_t(1u << (2 * axis));
        };
        ASSERT_TRUE(store.updateCell(x, y, z, change));
        DualContourCell cell;
        // On a fresh cell this read fails and leaves the default cell, which is then changed and
        // written.
        plain.accessCell(x, y, z, cell, false);
        change(cell);
        ASSERT_TRUE(plain.accessCell(x, y, z, cell, true));
    }
    ASSERT_EQ(store.myPool.size(), plain.myPool.size());
    EXPECT_EQ(std::memcmp(store.myPool.data(), plain.myPool.data(), store.myPool.size() * sizeof(double)), 0);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(store.myFreeLists[k], plain.myFreeLists[k]);
    int stored = 0;
    for (int cz = 0; cz < 32; ++cz)
        for (int cy = 0; cy < 32; ++cy)
            for (int cx = 0; cx < 32; ++cx) {
                ASSERT_EQ(store.isStored(cx, cy, cz), plain.isStored(cx, cy, cz));
                ASSERT_EQ(store.myNearGrid.get(cx, cy, cz), plain.myNearGrid.get(cx, cy, cz));
                if (!store.isStored(cx, cy, cz)) continue;
                ++stored;
                expectSameLeafPlacement(store, plain, cx, cy, cz);
                DualContourCell cell;
                ASSERT_TRUE(store.accessCell(cx, cy, cz, cell, false));
                for (int axis = 0; axis < 3; ++axis)
                    if (axisSampleCount(cell.flags, axis)) {
                        // Each sample stores the cell's x as its point's y, so that component must
                        // read back as cx.
                        EXPECT_EQ(cell.points[2 * axis].y, double(cx));
                    }
            }
    EXPECT_GT(stored, 500);
    // One octree leaf per stored cell.
    EXPECT_EQ(countLeaves(store.myOctree->myRoot), stored);
}

}  // namespace

namespace {

TEST_F(NodeStoreTest, ScanSamplesMatchTheGeneralUpdate)
{
    // addSample (near bits marked afterwards from the sampled cells, on
    // several threads) against updateCell with the scan's change, over cells
    // stored before with a vertex, without samples, or with two samples on
    // an edge, on a grid larger than the resolution.
    const int r = 30;
    DualContourNodeStore plain;
    StdoutCapture capturedStdout;
    store.freeData();
    // setup(30) rounds the store up to 32 cells, larger than the walk's range of 0..29.
    store.setup(r);
    plain.setup(r);
    capturedStdout.take();
    uint32_t seed = 4242;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int i = 0; i < 150; ++i) {
        const int x = int(next() % r), y = int(next() % r), z = int(next() % r);
        // For i % 3 == 0 the cell has no samples; otherwise it holds a count of 2 on Y (i % 3 = 1)
        // or on Z (i % 3 = 2). hasVertex alternates with i.
        DualContourCell cell = sampledCell(uint16_t((i % 3 == 0 ? 0 : 2) << (2 * (i % 3))), 0.5 * i);
        cell.hasVertex = i % 2 == 0;
        cell.vertex = {1.0 * i, 2.0, 3.0};
        cell.vertexIndex = i;
        for (DualContourNodeStore* s : {&store, &plain}) {
            DualContourCell copy = cell;
            ASSERT_TRUE(s->accessCell(x, y, z, copy, true));
        }
    }
    const int wordsPerRow = 1;
    // Since r ≤ 64, one 64-bit word holds a row: bit x of word z·r + y marks a sampled cell, and
    // this layout is passed to markNearCells with r and wordsPerRow.
    std::vector<uint64_t> sampled(size_t(r) * r * wordsPerRow, 0);
    // Runs of samples go through the batch with look-ahead, the rest one by one.
    std::vector<Vec3d> points, normals;
    std::vector<std::array<float, 4>> colors;
    // The capacity is reserved so that emplace_back never reallocates, because the batch keeps
    // pointers into these vectors until it is flushed.
    points.reserve(4000), normals.reserve(4000), colors.reserve(4000);
    std::vector<DualContourNodeStore::NewSample> batch;
    int x = 0, y = 0, z = 0;
    // Steps run in blocks of 300. Even-numbered blocks queue samples and flush at random, about
    // one step in 50, or on the block's last step; odd-numbered blocks call addSample one sample
    // at a time. Between jumps the walk moves x and z and leaves y.
    for (int step = 0; step < 4000; ++step) {
        if (next() % 8 == 0) {
            x = int(next() % r), y = int(next() % r), z = int(next() % r);
        } else {
            x = std::clamp(x + int(next() % 3) - 1, 0, r - 1);
            z = std::clamp(z + int(next() % 3) - 1, 0, r - 1);
        }
        const int axis = int(next() % 3);
        const Vec3d& point = points.emplace_back(step, x, -0.25 * axis);
        const Vec3d& normal = normals.emplace_back(0.5, -1.0 / 3, step * 1e-3);
        const float* color = colors.emplace_back(std::array<float, 4>{0.1f * float(axis), 1.0f / 3, float(step), 0.75f}).data();
        if ((step / 300) % 2 == 0) {
            batch.push_back({x, y, z, axis, &point, &normal, color});
            if (next() % 50 == 0 || step % 300 == 299) {
                store.addSamples(batch.data(), batch.size());
                batch.clear();
            }
        } else {
            ASSERT_TRUE(store.addSample(x, y, z, axis, point, normal, color, false));
        }
        sampled[(size_t(z) * r + y) * wordsPerRow] |= uint64_t(1) << x;
        ASSERT_TRUE(plain.updateCell(x, y, z, [&](DualContourCell& cell) {
            cell.points[2 * axis] = point;
            cell.normals[2 * axis] = normal;
            for (int c = 0; c < 4; ++c) cell.colors[2 * axis][c] = color[c];
            cell.flags |= uint16_t(1u << (2 * axis));
        }));
    }
    store.addSamples(batch.data(), batch.size());
    // x = r + 2 = 32 lies just past the 32-cell store, so this sample is refused.
    EXPECT_FALSE(store.addSample(r + 2, 0, 0, 0, {}, {}, colors[0].data(), false));
    // The scan path's near bits come only from this call, made after every sample is in; the
    // reference store already has its near bits from its writes.
    store.markNearCells(sampled.data(), r, wordsPerRow, 5);
    ASSERT_EQ(store.myPool.size(), plain.myPool.size());
    EXPECT_EQ(std::memcmp(store.myPool.data(), plain.myPool.data(), store.myPool.size() * sizeof(double)), 0);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(store.myFreeLists[k], plain.myFreeLists[k]);
    ASSERT_EQ(store.myNearGrid.byteCount(), plain.myNearGrid.byteCount());
    EXPECT_EQ(std::memcmp(store.myNearGrid.myData.get(), plain.myNearGrid.myData.get(), store.myNearGrid.byteCount()),
              0);
    EXPECT_EQ(std::memcmp(store.myOccupancyGrid.myData.get(), plain.myOccupancyGrid.myData.get(),
                          store.myOccupancyGrid.byteCount()),
              0);
    int stored = 0;
    for (int cz = 0; cz < r; ++cz)
        for (int cy = 0; cy < r; ++cy)
            for (int cx = 0; cx < r; ++cx) {
                if (!plain.isStored(cx, cy, cz)) continue;
                ++stored;
                expectSameLeafPlacement(store, plain, cx, cy, cz);
                const CellOctreeLeaf* a = store.leafAt(cx, cy, cz);
                const CellOctreeLeaf* b = plain.leafAt(cx, cy, cz);
                // leafAt can return null here, and the vertex checks below then skip the cell.
                if (!a || !b) continue;
                EXPECT_EQ(a->vertexIndex, b->vertexIndex);
                EXPECT_EQ(std::memcmp(&a->vertex, &b->vertex, sizeof(Vec3d)), 0);
            }
    EXPECT_GT(stored, 2000);
}

}  // namespace

namespace {

TEST_F(NodeStoreTest, LeafFinderFindsWhatLeafAtFinds)
{
    // Runs through neighbouring cells, rows and jumps, stored and empty cells
    // and cells outside the grid, with cells stored in between.
    StdoutCapture capturedStdout;
    store.freeData();
    // setup(40) rounds up to 64, but every write below lands in 0..39.
    store.setup(40);
    capturedStdout.take();
    uint32_t seed = 99;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    auto storeSome = [&](int count) {
        for (int i = 0; i < count; ++i) {
            DualContourCell cell = sampledCell(1, i);
            store.accessCell(int(next() % 40), int(next() % 40), int(next() % 40), cell, true);
        }
    };
    storeSome(8000);
    CellLeafFinder finder(store);
    int x = 0, y = 0, z = 0, found = 0;
    for (int step = 0; step < 20000; ++step) {
        const uint32_t move = next() % 16;
        // Move 0, one step in 16, jumps to -5..64 on each axis, often outside the written range.
        // Moves 1..3 shift y and z by -1..1 without bounds. The remaining moves step x by one and
        // wrap from 43 to -2, so the runs cross both ends of the grid.
        if (move == 0) {
            x = int(next() % 70) - 5, y = int(next() % 70) - 5, z = int(next() % 70) - 5;
        } else if (move < 4) {
            y += int(next() % 3) - 1, z += int(next() % 3) - 1;
        } else {
            x = x > 42 ? -2 : x + 1;
        }
        // Every 5000 steps, 500 more cells are written while the finder exists, and the finder
        // must still agree with leafAt afterwards.
        if (step % 5000 == 4999) storeSome(500);
        const CellOctreeLeaf* expected = store.leafAt(x, y, z);
        ASSERT_EQ(finder.find(x, y, z), expected) << x << " " << y << " " << z;
        found += expected != nullptr;
    }
    EXPECT_GT(found, 500);
}

}  // namespace
