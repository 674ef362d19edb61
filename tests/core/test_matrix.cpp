/*
 * Tests Matrix4f, a 4x4 float matrix stored in OpenGL column-major order. Sources are built either
 * from row tables through fromRows or from raw arrays, and results are compared elementwise,
 * exactly or within a tolerance. The inversion tests separate the cases the expectations tell
 * apart: a flagged identity, affine sources, a projective row with zero translation, a
 * near-singular block, general matrices checked by multiplying back to the identity, and inverting
 * in place. Copy, assign and transpose tests check that the identity flag moves with the elements
 * and that every copy's data pointer stays inside the copy.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Matrix4f.h"

namespace {

// OpenGL order: element of row r, column c at m[4*c + r].
Matrix4f fromRows(const float rows[4][4])
{
    // Copying row by row into column-major order transposes the indexing: rows[0][1] lands at m[4]
    // and rows[1][0] at m[1].
    float m[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[4 * c + r] = rows[r][c];
    return Matrix4f(m);
}

// The default tolerance of zero makes every comparison exact, so bit-level rounding differences
// fail the test.
void expectElements(const Matrix4f& m, const float (&expected)[16], float tolerance = 0.0f)
{
    for (int i = 0; i < 16; ++i) {
        if (tolerance == 0.0f)
            EXPECT_EQ(m[i], expected[i]) << "element " << i;
        else
            EXPECT_NEAR(m[i], expected[i], tolerance) << "element " << i;
    }
}

// The identity is symmetric, so it reads the same in row-major and column-major order.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Rotation by `angle` about the unit axis, in OpenGL order.
Matrix4f rotation(float angle, float ax, float ay, float az)
{
    // Axis-angle rotation with t = 1 - cos; the axis must be unit length, as (0.48, 0.6, 0.64) is:
    // 0.2304 + 0.36 + 0.4096 = 1.
    float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    float rows[4][4] = {
        {t * ax * ax + c, t * ax * ay - s * az, t * ax * az + s * ay, 0},
        {t * ax * ay + s * az, t * ay * ay + c, t * ay * az - s * ax, 0},
        {t * ax * az - s * ay, t * ay * az + s * ax, t * az * az + c, 0},
        {0, 0, 0, 1},
    };
    return fromRows(rows);
}

TEST(Matrix4f, ConstructionCopyAndIdentityFlag)
{
    Matrix4f identity;
    EXPECT_TRUE(identity.isIdentity());
    expectElements(identity, kIdentity);

    // The flag comes from default construction, not from the values: identity elements passed as
    // floats leave it unset.
    Matrix4f fromFloats(kIdentity);
    EXPECT_FALSE(fromFloats.isIdentity());

    // Copies point their data pointer at their own elements.
    auto pointsIntoItself = [](const Matrix4f& m) {
        // Compares raw byte addresses so that a copy still pointing at its source's elements
        // fails.
        auto* data = reinterpret_cast<const char*>(m.getData());
        auto* self = reinterpret_cast<const char*>(&m);
        return data >= self && data < self + sizeof m;
    };
    Matrix4f copy(fromFloats);
    EXPECT_TRUE(pointsIntoItself(copy));
    // Element 5 is the second diagonal entry, which the copy must carry over from kIdentity.
    EXPECT_EQ(copy.getData()[5], 1.0f);
    Matrix4f assigned;
    assigned = fromFloats;
    EXPECT_TRUE(pointsIntoItself(assigned));
    expectElements(assigned, kIdentity);
    Matrix4f copyOfIdentity(identity);
    EXPECT_TRUE(copyOfIdentity.isIdentity());
}

TEST(Matrix4f, AssignCopiesElementsAndFlag)
{
    float values[16];
    for (int i = 0; i < 16; ++i) values[i] = float(i + 1);
    Matrix4f target;
    // Assigning from an unflagged temporary clears the flag that target had from default
    // construction.
    target.assign(Matrix4f(values));
    EXPECT_FALSE(target.isIdentity());
    expectElements(target, values);
    EXPECT_EQ(target.getData()[0], 1.0f);

    // Assigning a default matrix sets the flag again and restores identity elements.
    target.assign(Matrix4f());
    EXPECT_TRUE(target.isIdentity());
    expectElements(target, kIdentity);

    Matrix4f other(values);
    other = target;
    EXPECT_TRUE(other.isIdentity());
    expectElements(other, kIdentity);
}

TEST(Matrix4f, InvertingAFlaggedIdentity)
{
    float values[16];
    for (int i = 0; i < 16; ++i) values[i] = float(i);
    // Elements 0..15 are overwritten entirely by the identity, and the flag comes back.
    Matrix4f target(values);
    target.invert(Matrix4f());
    EXPECT_TRUE(target.isIdentity());
    expectElements(target, kIdentity);

    // Elements that happen to be the identity take the affine way.
    Matrix4f unflagged(kIdentity);
    Matrix4f result;
    result.invert(unflagged);
    // Only inverting a flagged source sets the flag; equal elements are not enough.
    EXPECT_FALSE(result.isIdentity());
    expectElements(result, kIdentity);
}

TEST(Matrix4f, AffineInverses)
{
    // Pure translation (1, 2, 3) in m[12..14]: the inverse negates it and keeps the rest.
    float translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    Matrix4f inverse;
    inverse.invert(Matrix4f(translation));
    const float expectedTranslation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
    expectElements(inverse, expectedTranslation);

    // With m[15] = 2 the translation column of the inverse is -A⁻¹t/w = -(1, 2, 3)/2 = (-0.5, -1,
    // -1.5), and m[15] becomes 1/2.
    float scaled[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 4, 6, 2};
    inverse.invert(Matrix4f(scaled));
    const float expectedScaled[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -0.5f, -1, -1.5f, 0.5f};
    expectElements(inverse, expectedScaled);
}

TEST(Matrix4f, ProjectiveInverse)
{
    // Zero translation, non-zero projective row: the block inverse with the
    // projective row carried through.
    float rows[4][4] = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 8, 0}, {0, 0, 0, 1}};
    Matrix4f src = fromRows(rows);
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = src[i];
    m[3] = 1;  // OpenGL m[3]: row 3, column 0
    Matrix4f projective(m);
    Matrix4f inverse;
    inverse.invert(projective);
    // For [[A, 0], [p, 1]] the inverse row is -pA⁻¹ = -(1, 0, 0)·diag(0.5, 0.25, 0.125), giving
    // -0.5 at m[3].
    const float expected[16] = {0.5f, 0, 0, -0.5f, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 1};
    expectElements(inverse, expected);
}

TEST(Matrix4f, SingularBlockLeavesTheTarget)
{
    // Block diag(1, 1, 1e-8): determinant 1e-8, zero projective row.
    float nearSingular[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1e-8f, 0, 5, 6, 7, 1};
    float before[16];
    for (int i = 0; i < 16; ++i) before[i] = float(100 + i);
    Matrix4f target(before);
    target.invert(Matrix4f(nearSingular));
    // The target keeps its earlier values 100..115 untouched.
    expectElements(target, before);

    Matrix4f flagged;
    flagged.invert(Matrix4f(nearSingular));
    // Here the elements stay the identity, yet the flag is cleared, so a failed inversion still
    // drops the flag.
    EXPECT_FALSE(flagged.isIdentity());
    expectElements(flagged, kIdentity);
}

TEST(Matrix4f, RotationInverseTurnsPanVectors)
{
    Matrix4f r = rotation(0.7f, 0.48f, 0.6f, 0.64f);
    Matrix4f transposed(r);
    transposed.transpose();
    Matrix4f inverse;
    // Inverting Rᵀ must give R back, within 1e-6 per element.
    inverse.invert(transposed);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(inverse[i], r[i], 1e-6f) << i;

    // transformDirection with it applies R^-1 = R^T: for column vectors in
    // OpenGL order that is out_r = sum_c m[4r + c] v_c.
    Vec3f v(0.3f, -1.2f, 2.5f), out;
    inverse.transformDirection(v, out);
    float expected[3];
    for (int row = 0; row < 3; ++row)
        expected[row] = r[4 * row] * v.x + r[4 * row + 1] * v.y + r[4 * row + 2] * v.z;
    EXPECT_NEAR(out.x, expected[0], 1e-5f);
    EXPECT_NEAR(out.y, expected[1], 1e-5f);
    EXPECT_NEAR(out.z, expected[2], 1e-5f);

    // A quarter turn about z takes x to y; its inverse takes y back to x.
    Matrix4f quarter = rotation(float(M_PI / 2), 0, 0, 1);
    Vec3f y(0, 1, 0);
    Matrix4f quarterTransposed(quarter);
    quarterTransposed.transpose();
    Matrix4f undo;
    undo.invert(quarterTransposed);
    undo.transformDirection(y, y);  // in and out may be the same vector
    EXPECT_NEAR(y.x, 1, 1e-6f);
    EXPECT_NEAR(y.y, 0, 1e-6f);
    EXPECT_NEAR(y.z, 0, 1e-6f);
}

TEST(Matrix4f, TransformDirectionIgnoresTranslationAndProjectiveRow)
{
    float m[16] = {1, 2, 3, 90, 4, 5, 6, 91, 7, 8, 9, 92, 93, 94, 95, 96};
    Vec3f out;
    // Columns (1,2,3), (4,5,6), (7,8,9) applied as rows: out.x = 1·1 + 2·10 + 3·100 = 321, while
    // 90..96 in m[3], m[7], m[11] and m[12..15] never enter.
    Matrix4f(m).transformDirection(Vec3f(1, 10, 100), out);
    EXPECT_EQ(out.x, 321);
    EXPECT_EQ(out.y, 654);
    EXPECT_EQ(out.z, 987);
}

TEST(Matrix4f, TransposeSwapsAcrossTheDiagonal)
{
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = float(i);
    Matrix4f t(m);
    t.transpose();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(t[4 * r + c], m[4 * c + r]);
    EXPECT_FALSE(t.isIdentity());
}

// Indexes both matrices row-major and sums in double, so the check adds little rounding of its
// own; an identity product holds in either storage order because transposing it still gives the
// identity.
void expectProductIsIdentity(const Matrix4f& a, const Matrix4f& b, float tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += double(a[4 * r + k]) * double(b[4 * k + c]);
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, tolerance) << r << "," << c;
        }
}

TEST(Matrix4f, GeneralInverseByFullPivoting)
{
    // Non-zero projective row and translation; the zero at m[0] needs a pivot
    // away from the diagonal.
    float cases[][16] = {
        {0, 2, 1, 1, 3, 1, 0, 2, 1, 0, 4, 1, 2, 1, 1, 5},
        {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1},
        {4, -2, 1, 3, 3, 6, -4, 2, 2, 1, 8, -5, 1, 7, 3, 9},
    };
    for (const auto& values : cases) {
        Matrix4f src(values), inverse;
        inverse.invert(src);
        EXPECT_FALSE(inverse.isIdentity());
        // Both orders are checked, so a one-sided inverse fails.
        expectProductIsIdentity(src, inverse, 1e-5f);
        expectProductIsIdentity(inverse, src, 1e-5f);
    }
}

TEST(Matrix4f, SingularGeneralSourceStopsWithoutHarm)
{
    // Rank 2: the elimination runs out of pivots part-way.
    float values[16] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    Matrix4f inverse;
    inverse.invert(Matrix4f(values));
    // Only the flag and finiteness are checked; nothing is expected of the element values.
    EXPECT_FALSE(inverse.isIdentity());
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(inverse[i])) << i;
}

TEST(Matrix4f, InvertingIntoItself)
{
    float values[16] = {4, -2, 1, 3, 3, 6, -4, 2, 2, 1, 8, -5, 1, 7, 3, 9};
    Matrix4f m(values), expected;
    expected.invert(m);
    // Source and target are the same object; the result must equal inverting into a separate
    // matrix.
    m.invert(m);
    expectElements(m, reinterpret_cast<const float(&)[16]>(*expected.getData()));

    float affine[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 4, 6, 2};
    Matrix4f a(affine), b;
    b.invert(a);
    a.invert(a);
    expectElements(a, reinterpret_cast<const float(&)[16]>(*b.getData()));
}

}  // namespace
