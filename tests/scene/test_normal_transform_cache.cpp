// The remembered turned normals against turning each normal afresh: the
// same floats for every normal, under matrices that change back and forth,
// including signed zeros, a zero normal and normals that are not finite.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <Inventor/SbLinear.h>

#include "scene/NormalTransform.h"

namespace {

bool sameBits(const SbVec3f& x, const SbVec3f& y) { return std::memcmp(x.getValue(), y.getValue(), sizeof(float) * 3) == 0; }

TEST(NormalTransformCache, RememberedNormalsAreThoseTurnedAfresh)
{
    SbMatrix rotated;
    rotated.setRotate(SbRotation(SbVec3f(1, 2, 3), 0.7f));
    SbMatrix mirrored;
    mirrored.setScale(SbVec3f(-1, 2, 0.5f));
    SbMatrix flattened;
    flattened.setScale(SbVec3f(1, 0, 1));
    const SbMatrix matrices[] = {SbMatrix::identity(), rotated, mirrored, flattened};

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-1, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<SbVec3f> normals = {SbVec3f(0, 0, 0),  SbVec3f(-0.0f, 0, 1), SbVec3f(0, 0, 1),
                                    SbVec3f(nan, 0, 1), SbVec3f(inf, 1, 0),   SbVec3f(1e-30f, 0, 0)};
    // Far more distinct normals than remembered slots, each met again and again.
    for (int i = 0; i < 20000; ++i) normals.emplace_back(coordinate(rng), coordinate(rng), coordinate(rng));

    NormalTransformCache cache;
    std::uniform_int_distribution<size_t> pick(0, normals.size() - 1);
    for (int round = 0; round < 200000; ++round) {
        const SbMatrix& model = matrices[(round / 997) % 4];  // runs of one matrix, then another
        const SbVec3f& n = normals[round % 7 == 0 ? pick(rng) : size_t(round / 3) % normals.size()];
        const SbVec3f expected = NormalTransform(model).apply(n);
        const SbVec3f got = cache.apply(model, n);
        ASSERT_TRUE(sameBits(expected, got)) << "round " << round;
    }
}

}  // namespace
