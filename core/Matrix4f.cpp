/*
 * Builds, copies, transposes and inverts Matrix4f. Every constructor points myMatrixData at the
 * object's own array, so a copy never shares another object's elements. The identity flag lets
 * assign and invert skip work. invert picks one of three methods from which elements are zero: a
 * cofactor inverse of the 3x3 block for affine matrices, the same inverse for projective matrices
 * without translation, or full Gauss-Jordan elimination otherwise.
 */
#include "core/Matrix4f.h"

#include <algorithm>
#include <cmath>
#include <cstring>

Matrix4f::Matrix4f() : myMatrixData(myMatrix), myIsIdentity(true)
{
    setIdentity();
}

// The array is zero-filled first, so a null pointer leaves sixteen zeros.
Matrix4f::Matrix4f(const float* elements) : myMatrix{}, myMatrixData(myMatrix), myIsIdentity(false)
{
    if (elements) std::memcpy(myMatrix, elements, sizeof myMatrix);
}

Matrix4f::Matrix4f(const Matrix4f& other) : myMatrixData(myMatrix), myIsIdentity(other.myIsIdentity)
{
    std::memcpy(myMatrix, other.myMatrix, sizeof myMatrix);
}

Matrix4f& Matrix4f::operator=(const Matrix4f& other)
{
    assign(other);
    return *this;
}

void Matrix4f::setIdentity()
{
    // The indices 0, 5, 10 and 15 are the only ones where i % 5 == 0, and they form the diagonal.
    for (int i = 0; i < 16; ++i) myMatrix[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    myIsIdentity = true;
}

void Matrix4f::assign(const Matrix4f& other)
{
    // Two flagged identities already hold the same elements, so the copy is skipped.
    if (myIsIdentity && other.myIsIdentity) return;
    myIsIdentity = other.myIsIdentity;
    std::memmove(myMatrix, other.myMatrix, sizeof myMatrix);
}

void Matrix4f::transformDirection(const Vec3f& v, Vec3f& out) const
{
    const float* m = myMatrix;
    Vec3f result(m[0] * v.x + m[1] * v.y + m[2] * v.z,
                 m[4] * v.x + m[5] * v.y + m[6] * v.z,
                 m[8] * v.x + m[9] * v.y + m[10] * v.z);
    out = result;  // v and out may be the same vector
}

void Matrix4f::transpose()
{
    float* m = myMatrix;
    // Each swap exchanges m[4c+r] with m[4r+c]; the diagonal elements 0, 5, 10 and 15 stay in
    // place.
    std::swap(m[1], m[4]);
    std::swap(m[2], m[8]);
    std::swap(m[3], m[12]);
    std::swap(m[6], m[9]);
    std::swap(m[7], m[13]);
    std::swap(m[11], m[14]);
}

void Matrix4f::invert(const Matrix4f& src)
{
    // A flagged identity is its own inverse. When this matrix is already flagged, its elements are
    // identity too, so nothing is written.
    if (src.myIsIdentity) {
        if (!myIsIdentity) setIdentity();
        return;
    }
    // Work from a copy of the source elements so that inverting a matrix
    // into itself reads the original values throughout.
    float s[16];
    std::memcpy(s, src.myMatrix, sizeof s);
    // From here on the result is never flagged, even when the computed inverse is the identity.
    myIsIdentity = false;

    // Elements 3, 7 and 11 form the bottom row for column vectors; when they are all zero the
    // matrix is affine. Otherwise, zero translation (12 to 14) allows the projective cofactor
    // path. Anything else needs elimination.
    if (s[3] == 0.0f && s[7] == 0.0f && s[11] == 0.0f)
        invertByCofactors(s, true);
    else if (s[12] == 0.0f && s[13] == 0.0f && s[14] == 0.0f)
        invertByCofactors(s, false);
    else
        invertGeneral(s);
}

// The 3x3 block by cofactors, the translation (affine) or the projective row
// carried through; the block is not scaled by 1/m[15].
void Matrix4f::invertByCofactors(const float* s, bool affine)
{
    // c0, c1 and c2 are the cofactors of elements 0, 1 and 2, and det expands the 3x3 block along
    // those three.
    const float c0 = s[10] * s[5] - s[9] * s[6];
    const float c1 = s[10] * s[4] - s[6] * s[8];
    const float c2 = s[9] * s[4] - s[5] * s[8];
    const float det = c0 * s[0] - c1 * s[1] + c2 * s[2];
    if (std::fabs(det) < kFloatEpsilon) return;

    const float t = 1.0f / det;
    float* d = myMatrix;
    d[0] = c0 * t;
    d[4] = -c1 * t;
    d[8] = c2 * t;
    d[1] = -t * (s[10] * s[1] - s[9] * s[2]);
    d[5] = t * (s[10] * s[0] - s[8] * s[2]);
    d[9] = -t * (s[9] * s[0] - s[8] * s[1]);
    d[2] = t * (s[6] * s[1] - s[5] * s[2]);
    d[6] = -t * (s[6] * s[0] - s[4] * s[2]);
    d[10] = t * (s[5] * s[0] - s[4] * s[1]);

    // For an affine source the new translation is -w times the inverted block applied to the old
    // translation. For a pure translation (1, 2, 3) with s[15] = 1, the block inverts to the
    // identity and d[12..14] becomes (-1, -2, -3).
    const float w = 1.0f / s[15];
    if (affine) {
        for (int r = 0; r < 3; ++r) d[12 + r] = -w * (d[r] * s[12] + d[4 + r] * s[13] + d[8 + r] * s[14]);
        d[3] = d[7] = d[11] = 0.0f;
    } else {
        // The projective case mirrors the affine one, carrying the bottom row through the inverted
        // block instead of the translation.
        for (int c = 0; c < 3; ++c)
            d[4 * c + 3] = -w * (d[4 * c] * s[3] + d[4 * c + 1] * s[7] + d[4 * c + 2] * s[11]);
        d[12] = d[13] = d[14] = 0.0f;
    }
    d[15] = w;
}

// Gauss-Jordan elimination with full pivoting, in place on a copy of the
// source; stops at the first sign of singularity.
void Matrix4f::invertGeneral(const float* s)
{
    // The inverse replaces the copied elements in place. ipiv marks each column: -1 means not yet
    // pivoted and 0 means pivoted once. A value above 0 would mean a column chosen twice, which is
    // treated as singular.
    std::memcpy(myMatrix, s, sizeof myMatrix);
    auto a = [this](int row, int column) -> float& { return myMatrix[4 * row + column]; };

    int ipiv[4] = {-1, -1, -1, -1};
    int indxr[4] = {0, 0, 0, 0};
    int indxc[4] = {0, 0, 0, 0};
    int irow = 0;
    int icol = 0;
    for (int i = 0; i < 4; ++i) {
        float big = 0.0f;
        for (int j = 0; j < 4; ++j) {
            if (ipiv[j] == 0) continue;
            for (int k = 0; k < 4; ++k) {
                if (ipiv[k] == -1) {
                    if (std::fabs(a(j, k)) > big) {
                        big = std::fabs(a(j, k));
                        irow = j;
                        icol = k;
                    }
                } else if (ipiv[k] > 0) {
                    return;  // singular
                }
            }
        }
        ++ipiv[icol];
        // The pivot is moved to the diagonal by a row swap. The swap is recorded in indxr and
        // indxc so the columns can be put back afterwards.
        if (irow != icol)
            for (int l = 0; l < 4; ++l) std::swap(a(irow, l), a(icol, l));
        indxr[i] = irow;
        indxc[i] = icol;
        if (a(icol, icol) == 0.0f) return;  // singular
        const float pivinv = 1.0f / a(icol, icol);
        // The pivot is set to 1 before the row is scaled, so that this position ends up holding
        // 1/pivot, the matching inverse element, which is what lets the elimination run in place.
        a(icol, icol) = 1.0f;
        for (int l = 0; l < 4; ++l) a(icol, l) *= pivinv;
        for (int ll = 0; ll < 4; ++ll) {
            if (ll == icol) continue;
            const float f = a(ll, icol);
            // The same in-place step as for the pivot: the cleared entry receives -f / pivot once
            // the row is subtracted.
            a(ll, icol) = 0.0f;
            for (int l = 0; l < 4; ++l) a(ll, l) -= a(icol, l) * f;
        }
    }
    // Undoes the row swaps as column swaps, in reverse order of pivoting.
    for (int l = 3; l >= 0; --l) {
        if (indxr[l] != indxc[l])
            for (int k = 0; k < 4; ++k) std::swap(a(k, indxr[l]), a(k, indxc[l]));
    }
}
