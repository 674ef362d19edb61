/*
 * Allocates, clears, fills and frees a grid's bits. Each path that ends without bits sets the
 * three sizes to 0, so voxelCount and byteCount then give 0 and setBlock's clamped ranges are
 * empty.
 */
#include "reconstruction/BinaryGrid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

void BinaryGrid::initialize(int sizeX, int sizeY, int sizeZ)
{
    myData.reset();
    mySizeX = sizeX;
    mySizeY = sizeY;
    mySizeZ = sizeZ;
    int64_t count = voxelCount();
    std::printf("BinaryGrid::initialize(): myVoxelLimit= %lld\n", (long long)myVoxelLimit);
    std::fflush(stdout);
    std::printf("BinaryGrid::initialize(): num voxels= %lld\n", (long long)count);
    std::fflush(stdout);
    std::printf("     voxels= %d, %d, %d\n", sizeX, sizeY, sizeZ);
    std::fflush(stdout);
    if (count > myVoxelLimit) std::printf("BinaryGrid::initialize(): too many voxels\n");
    // A zero or negative size gives count <= 0: no bytes are allocated. Example: sizes 3, 3, 3
    // would instead give 27 voxels and (27 + 7) >> 3 = 4 bytes.
    if (count <= 0) {
        mySizeX = mySizeY = mySizeZ = 0;
        return;
    }
    // Rounded up so that a count that is not a multiple of 8 keeps its last bits.
    myData.reset(new (std::nothrow) uint8_t[byteCount()]);
    if (!myData) mySizeX = mySizeY = mySizeZ = 0;
}

void BinaryGrid::initializeCleared(int sizeX, int sizeY, int sizeZ)
{
    initialize(sizeX, sizeY, sizeZ);
    // Clears only when allocation succeeded; an empty grid keeps no data.
    if (myData) std::memset(myData.get(), 0, byteCount());
}

void BinaryGrid::setBlock(int x, int y, int z, int nx, int ny, int nz)
{
    // Clamping is needed because set does no range check. An empty or negative extent gives x1 <=
    // x0 and sets nothing. Example: x = -2, nx = 5 on sizeX 4 covers x = 0, 1, 2.
    int x0 = std::max(x, 0), x1 = std::min(x + nx, mySizeX);
    int y0 = std::max(y, 0), y1 = std::min(y + ny, mySizeY);
    int z0 = std::max(z, 0), z1 = std::min(z + nz, mySizeZ);
    for (int i = x0; i < x1; ++i)
        for (int j = y0; j < y1; ++j)
            for (int k = z0; k < z1; ++k) set(i, j, k, true);
}

void BinaryGrid::release()
{
    myData.reset();
    mySizeX = mySizeY = mySizeZ = 0;
}
