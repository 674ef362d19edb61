/*
 * Unit tests for the small core types: Vec3f and Vec3d normalisation and epsilon comparison, Box3d
 * corners, clamp, RefPointer reference counting, and Image buffer ownership and size limits.
 * Counted is a reference-counted object whose destructor increments an outside counter. This lets
 * the RefPointer tests see exactly when an object is destroyed.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "core/Image.h"
#include "core/RefPointer.h"
#include "core/Vec.h"

namespace {

// myRefCount starts at 0, and the tests read it to see how many RefPointers hold the object.
// myChild lets one Counted keep another alive.
struct Counted {
    explicit Counted(int* deaths) : myDeaths(deaths) {}
    virtual ~Counted() { ++*myDeaths; }
    int32_t myRefCount = 0;
    int* myDeaths;
    RefPointer<Counted> myChild;
};

TEST(Vec3f, NormalizeTable)
{
    // A vector of length 5, (3, 0, 4), becomes (0.6, 0, 0.8). The zero vector and one of length
    // 1e-8 still report their length but become (0, 1, 0).
    struct Case { Vec3f in; float len; Vec3f out; } cases[] = {
        {{3, 0, 4}, 5.0f, {0.6f, 0, 0.8f}},
        {{0, 0, 0}, 0.0f, {0, 1, 0}},
        {{1e-8f, 0, 0}, 1e-8f, {0, 1, 0}},
    };
    for (auto& c : cases) {
        Vec3f v = c.in;
        EXPECT_FLOAT_EQ(v.normalize(), c.len);
        EXPECT_FLOAT_EQ(v.x, c.out.x);
        EXPECT_FLOAT_EQ(v.y, c.out.y);
        EXPECT_FLOAT_EQ(v.z, c.out.z);
    }
    // The double form also falls back to +y, here for a length of 1e-17.
    Vec3d d(1e-17, 0, 0);
    EXPECT_EQ(d.normalize(), 1e-17);
    EXPECT_TRUE(d == Vec3d(0, 1, 0));
}

TEST(Vec3f, EqualsIsStrictWithinEpsilon)
{
    // A difference of exactly kFloatEpsilon counts as unequal, so the comparison is strict.
    EXPECT_FALSE(Vec3f::equals({1, 1, 1}, {1, 1, 1 + kFloatEpsilon}));
    EXPECT_TRUE(Vec3f::equals({0, 0, 0}, {1e-8f, 0, 0}));
}

TEST(Vec3d, EqualsIsStrictWithinEpsilon)
{
    EXPECT_FALSE(Vec3d::equals({1, 1, 1}, {1, 1, 1 - kDoubleEpsilon}));
    EXPECT_TRUE(Vec3d::equals({0, -1e-17, 0}, {0, 0, 1e-17}));
    // A difference of exactly kDoubleEpsilon is again unequal, here with the negative value in the
    // first argument.
    EXPECT_FALSE(Vec3d::equals({-kDoubleEpsilon, 0, 0}, {0, 0, 0}));
}

TEST(Box3d, CornersAreKeptAsGiven)
{
    // The constructor does not reorder its corners, so min may exceed max.
    Box3d box(Vec3d(1, 2, 3), Vec3d(-1, -2, -3));
    EXPECT_TRUE(box.min == Vec3d(1, 2, 3));
    EXPECT_TRUE(box.max == Vec3d(-1, -2, -3));
}

TEST(Clamp, Table)
{
    EXPECT_EQ(clamp(5, 0, 1), 1);
    EXPECT_EQ(clamp(-1, 0, 1), 0);
    // With the bounds reversed the upper bound wins: 0.5 clamped to [1, 0] gives 0.
    EXPECT_EQ(clamp(0.5, 1, 0), 0);
}

TEST(RefPointer, CountsFollowTheHolders)
{
    int deaths = 0;
    auto* object = new Counted(&deaths);
    EXPECT_EQ(object->myRefCount, 0);
    {
        RefPointer<Counted> first(object);
        EXPECT_EQ(object->myRefCount, 1);
        {
            RefPointer<Counted> second(first);
            RefPointer<Counted> third;
            third = second;
            EXPECT_EQ(object->myRefCount, 3);
            // Moving transfers the reference: the count stays at 3 and the source becomes null.
            RefPointer<Counted> moved(std::move(third));
            EXPECT_EQ(object->myRefCount, 3);
            EXPECT_TRUE(third.isNull());
        }
        // Leaving the inner scope releases second and moved, bringing the count back to 1.
        EXPECT_EQ(object->myRefCount, 1);
        EXPECT_EQ(deaths, 0);

        int otherDeaths = 0;
        first = new Counted(&otherDeaths);  // releases the last reference to object
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(first->myRefCount, 1);
    }
}

TEST(RefPointer, SelfAssignmentKeepsTheOnlyReference)
{
    int deaths = 0;
    RefPointer<Counted> p(new Counted(&deaths));
    // Self-assignment, from the raw pointer and from the RefPointer itself, must keep the count at
    // 1 and never destroy the object.
    p = p.get();
    p = p;
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(p->myRefCount, 1);
    p = nullptr;
    EXPECT_EQ(deaths, 1);
}

TEST(RefPointer, AssigningAnObjectOwnedByTheOldOneKeepsItAlive)
{
    int deaths = 0;
    RefPointer<Counted> p(new Counted(&deaths));
    p->myChild = new Counted(&deaths);
    // The new reference must be taken before the old one is released. Otherwise destroying the
    // parent would take the child's count to 0.
    p = p->myChild;  // releases the parent, which held the only other reference
    EXPECT_EQ(deaths, 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->myRefCount, 1);
}

TEST(Image, BorrowedBufferSurvivesTheImage)
{
    auto* buffer = static_cast<uint8_t*>(std::malloc(16));
    {
        RefPointer<Image> image(new Image);
        int size[2] = {2, 2};
        ASSERT_TRUE(image->set(size, 4, buffer));
        // Given a non-null buffer, set borrows it. myOwnsData is false, and destroying the image
        // leaves the buffer allocated.
        EXPECT_FALSE(image->myOwnsData);
        EXPECT_EQ(image->myData, buffer);
    }
    buffer[15] = 7;  // still allocated (ASan would object otherwise)
    std::free(buffer);
}

TEST(Image, SizesZeroNegativeAndHuge)
{
    Image image;
    int zero[2] = {0, 4};
    // A zero width is accepted: hasPixels is true even though byteCount is 0.
    ASSERT_TRUE(image.set(zero, 4, nullptr));
    EXPECT_TRUE(image.hasPixels());
    EXPECT_EQ(image.byteCount(), 0u);

    int negative[2] = {-1, 4};
    // A negative size fails and leaves the image empty.
    EXPECT_FALSE(image.set(negative, 4, nullptr));
    EXPECT_EQ(image.myWidth, 0);
    EXPECT_EQ(image.myData, nullptr);

    int fine[2] = {3, 5};
    ASSERT_TRUE(image.set(fine, 4, nullptr));
    EXPECT_TRUE(image.myOwnsData);
    // 3 × 5 pixels × 4 bytes = 60 bytes. pixel(2, 4) is the last column of the last row.
    EXPECT_EQ(image.byteCount(), 60u);
    image.pixel(2, 4)[3] = 1;

    // A byte count past size_t fails cleanly instead of wrapping round.
    int huge[2] = {INT_MAX, INT_MAX};
    // INT_MAX cubed is far beyond a 64-bit size_t, so set must fail and release what it owned.
    EXPECT_FALSE(image.set(huge, INT_MAX, nullptr));  // also frees the owned pixels (LSan checks)
    EXPECT_EQ(image.myData, nullptr);
    EXPECT_EQ(image.byteCount(), 0u);
    EXPECT_FALSE(image.myOwnsData);

    // Borrowing after owning frees the owned pixels; freeData forgets borrowed ones.
    ASSERT_TRUE(image.set(fine, 4, nullptr));
    uint8_t borrowed[4] = {1, 2, 3, 4};
    int one[2] = {1, 1};
    ASSERT_TRUE(image.set(one, 4, borrowed));
    // freeData drops the borrowed pointer but leaves the bytes themselves untouched.
    image.freeData();
    EXPECT_EQ(image.myData, nullptr);
    EXPECT_EQ(borrowed[3], 4);
}

}  // namespace
