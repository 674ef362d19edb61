#pragma once
// Normals of a delivered triangle in world space: the inverse transpose of
// the model matrix's linear part, written as its cofactor matrix with the
// sign of the determinant. The inverse's scale does not matter for
// directions, and a singular matrix that flattens the shape still maps
// normals onto the flattened plane's normal.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <Inventor/SbLinear.h>

class NormalTransform {
public:
    NormalTransform() = default;
    explicit NormalTransform(const SbMatrix& m)
    {
        double a[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) a[i][j] = m[i][j];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
                // The cyclic index order folds the cofactor's sign into the minor.
                myCofactor[i][j] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
            }
        }
        const double det = a[0][0] * myCofactor[0][0] + a[0][1] * myCofactor[0][1] + a[0][2] * myCofactor[0][2];
        mySign = det < 0 ? -1.0 : 1.0;
    }

    // The turned normal with unit length (zero stays zero). Inventor's
    // matrices act on row vectors, so the normal multiplies from the left.
    SbVec3f apply(const SbVec3f& n) const
    {
        double out[3];
        for (int j = 0; j < 3; ++j)
            out[j] = mySign * (n[0] * myCofactor[0][j] + n[1] * myCofactor[1][j] + n[2] * myCofactor[2][j]);
        const double length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        if (!(length > 0) || !std::isfinite(length)) return SbVec3f(0, 0, 0);
        return SbVec3f(float(out[0] / length), float(out[1] / length), float(out[2] / length));
    }

private:
    double myCofactor[3][3] = {};
    double mySign = 1.0;
};

// The transform of the model matrix last asked for: a shape's triangles
// come under one matrix, and the cofactors cost more than the normals.
// Turned normals are remembered too: the vertices of a surface are shared
// by several triangles, and a vertex normal turned once gives the same
// floats every time.
class NormalTransformCache {
public:
    const NormalTransform& of(const SbMatrix& model)
    {
        // Compared bit for bit: an equal matrix gives the same cofactors.
        if (!myValid || std::memcmp(model.getValue(), myMatrix, sizeof myMatrix) != 0) {
            std::memcpy(myMatrix, model.getValue(), sizeof myMatrix);
            myTransform = NormalTransform(model);
            myValid = true;
            // The normals remembered under the matrix before are forgotten
            // at once: shapes under many matrices clear nothing.
            ++myGeneration;
        }
        return myTransform;
    }

    // of(model).apply(n), from memory when n was turned under this matrix lately.
    SbVec3f apply(const SbMatrix& model, const SbVec3f& n)
    {
        const NormalTransform& transform = of(model);
        uint32_t key[3];
        std::memcpy(key, n.getValue(), sizeof key);
        const uint64_t h = (uint64_t(key[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(key[1]) * 0xC2B2AE3D27D4EB4Full) ^
                           (uint64_t(key[2]) * 0x165667B19E3779F9ull);
        if (myTurned.empty()) myTurned.resize(kTurnedSlots);
        Turned& slot = myTurned[size_t(h >> 52) & (kTurnedSlots - 1)];
        if (slot.generation == myGeneration && slot.key[0] == key[0] && slot.key[1] == key[1] &&
            slot.key[2] == key[2])
            return SbVec3f(slot.turned[0], slot.turned[1], slot.turned[2]);
        const SbVec3f turned = transform.apply(n);
        slot.generation = myGeneration;
        std::memcpy(slot.key, key, sizeof key);
        for (int i = 0; i < 3; ++i) slot.turned[i] = turned[i];
        return turned;
    }

private:
    struct Turned {
        uint64_t generation = 0;  // 0: never used
        uint32_t key[3] = {0, 0, 0};  // the normal's bits
        float turned[3] = {0, 0, 0};
    };
    static constexpr size_t kTurnedSlots = 4096;

    float myMatrix[4][4] = {};
    NormalTransform myTransform;
    bool myValid = false;
    uint64_t myGeneration = 0;
    std::vector<Turned> myTurned;
};
