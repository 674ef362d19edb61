#pragma once
// A 4x4 single-precision matrix in the element order of OpenGL's matrix
// calls: m[4*c + r] is row r, column c for column vectors, so m[12..14] hold
// the translation. A flag marks matrices known to be the identity, which
// makes copying and inverting them free.

#include "core/Vec.h"

class Matrix4f {
public:
    // The identity, flagged as such.
    Matrix4f();
    // Copies 16 floats in order; null gives zero elements. Never flagged as
    // the identity, even when the elements are.
    explicit Matrix4f(const float* elements);
    Matrix4f(const Matrix4f& other);
    Matrix4f& operator=(const Matrix4f& other);

    // Takes the other matrix's elements and flag (nothing to do when both
    // are flagged identities).
    void assign(const Matrix4f& other);

    // out = upper 3x3 block times v, reading the array row by row
    // (a[i][j] = m[4*i + j]); for an OpenGL-order matrix this applies the
    // transpose of its rotation part. Ignores translation and the flag.
    void transformDirection(const Vec3f& v, Vec3f& out) const;

    // Transposes in place; the flag is kept.
    void transpose();

    // Becomes the inverse of src. A singular 3x3 block (affine or projective
    // source) leaves the elements untouched; elimination of a singular
    // general source stops part-way.
    void invert(const Matrix4f& src);

    const float* getData() const { return myMatrixData; }
    float operator[](int index) const { return myMatrix[index]; }
    bool isIdentity() const { return myIsIdentity; }

private:
    void setIdentity();
    void invertByCofactors(const float* s, bool affine);
    void invertGeneral(const float* s);

    float myMatrix[16];
    float* myMatrixData;  // always &myMatrix[0], also in copies
    bool myIsIdentity;
};
