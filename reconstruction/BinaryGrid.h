#pragma once
// One bit per voxel of a box of voxels. Voxel (x, y, z) is bit
// i = (x * sizeY + y) * sizeZ + z, bit (i & 7) of byte (i >> 3), least
// significant bit first. get and set do no range check.

#include <cstdint>
#include <memory>

struct BinaryGrid {
    // 2^32 voxels: above this the grid still allocates but warns.
    static constexpr int64_t myVoxelLimit = int64_t(1) << 32;

    // Stores the sizes, reports them on standard output and allocates the
    // bits (content undefined). When the bytes cannot be had the grid stays
    // empty (sizes 0).
    void initialize(int sizeX, int sizeY, int sizeZ);
    // initialize, then every bit clear.
    void initializeCleared(int sizeX, int sizeY, int sizeZ);

    bool get(int x, int y, int z) const
    {
        uint64_t i = index(x, y, z);
        return (myData[i >> 3] >> (i & 7)) & 1;
    }
    bool get(const int point[3]) const { return get(point[0], point[1], point[2]); }
    void set(int x, int y, int z, bool value)
    {
        uint64_t i = index(x, y, z);
        uint8_t bit = uint8_t(1u << (i & 7));
        if (value)
            myData[i >> 3] |= bit;
        else
            myData[i >> 3] &= uint8_t(~bit);
    }
    // Sets every bit of [x, x + nx) x [y, y + ny) x [z, z + nz); voxels
    // outside the grid are skipped.
    void setBlock(int x, int y, int z, int nx, int ny, int nz);
    // Frees the bits; the sizes become 0.
    void release();

    int64_t voxelCount() const { return int64_t(mySizeX) * mySizeY * mySizeZ; }
    size_t byteCount() const { return size_t((voxelCount() + 7) >> 3); }

    std::unique_ptr<uint8_t[]> myData;
    int32_t mySizeX = 0, mySizeY = 0, mySizeZ = 0;

    // The bit number of voxel (x, y, z).
    uint64_t indexOf(int x, int y, int z) const { return index(x, y, z); }

private:
    uint64_t index(int x, int y, int z) const
    {
        return (uint64_t(uint32_t(x)) * uint32_t(mySizeY) + uint32_t(y)) * uint32_t(mySizeZ) + uint32_t(z);
    }
};
