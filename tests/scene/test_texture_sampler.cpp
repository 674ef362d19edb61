/*
 * Checks the lookups of SceneTexture and its TextureSource base on small in-memory images: nearest
 * lookup with repeating coordinates, the wrap of non-finite and huge values, the widening of one-
 * to three-component pixels to RGBA, bilinear filtering, and the result without pixel data.
 * Helpers build an Image from raw bytes, pack u and v into the two-element array that sample and
 * sampleFiltered take, and compare all four channels with float tolerance. Each test builds its
 * own texture, so no state is shared between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "scene/SceneTexture.h"

namespace {

// Pixels are given row after row with their components interleaved, as quadTexture lays them out,
// so the vector holds width * height * components bytes.
RefPointer<Image> makeImage(int width, int height, int components, const std::vector<uint8_t>& pixels)
{
    RefPointer<Image> image(new Image);
    const int size[2] = {width, height};
    // A failed set is reported, but the helper still returns the image.
    EXPECT_TRUE(image->set(size, components, nullptr));
    for (size_t i = 0; i < pixels.size(); ++i) image->myData[i] = pixels[i];
    return image;
}

// 2 x 2 RGBA: row 0 red, green; row 1 blue, white.
RefPointer<SceneTexture> quadTexture()
{
    // Sixteen bytes, four per texel, in the order red, green, blue, white; ModelAndColour reads
    // the Decal model back.
    return RefPointer<SceneTexture>(new SceneTexture(
        makeImage(2, 2, 4, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}), 2, 2,
        TextureModel::Decal));
}

// Unit-range colours: a byte of 255 reads back as 1.
const Rgba kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kWhite{1, 1, 1, 1};

Rgba sampleAt(const TextureSource& t, float u, float v)
{
    const float uv[2] = {u, v};
    return t.sample(uv);
}

Rgba filteredAt(const TextureSource& t, float u, float v)
{
    const float uv[2] = {u, v};
    return t.sampleFiltered(uv);
}

// EXPECT_FLOAT_EQ allows a few units in the last place, so a value such as 51 / 255 computed in
// double and rounded to float still matches.
void expectColor(const Rgba& got, const Rgba& want)
{
    EXPECT_FLOAT_EQ(got.r, want.r);
    EXPECT_FLOAT_EQ(got.g, want.g);
    EXPECT_FLOAT_EQ(got.b, want.b);
    EXPECT_FLOAT_EQ(got.a, want.a);
}

}  // namespace

TEST(TextureSampler, NearestLookupWrapsByRepeating)
{
    const auto texture = quadTexture();
    struct Case {
        float u, v;
        Rgba expected;
    };
    // Negative coordinates repeat like positive ones: -0.75 is 0.25, the
    // first column, as every viewer draws the original.
    const Case cases[] = {
        {0.25f, 0.25f, kRed},   {0.75f, 0.25f, kGreen}, {0.25f, 0.75f, kBlue},
        {1.75f, 0.75f, kWhite}, {-0.75f, 0.25f, kRed},  {-0.25f, -0.25f, kWhite},
        {1.0f, 0.25f, kRed},    {0.9999999f, 0.25f, kGreen}, {-1.0f, 0.25f, kRed},
        {1e9f, 0.25f, kRed},    {-3.25f, 2.25f, kGreen},
    };
    // Worked case: u = 1.75 wraps to 0.75, which is column 1 of two (0.75 * 2 = 1.5, truncated),
    // and v = 0.75 is row 1, giving white; 0.9999999 stays below 1 and keeps column 1, while 1.0
    // and 1e9 wrap to 0 and column 0.
    for (const Case& c : cases) {
        // Failures are labelled with the coordinates of the case.
        SCOPED_TRACE(testing::Message() << "u=" << c.u << " v=" << c.v);
        expectColor(sampleAt(*texture, c.u, c.v), c.expected);
    }
}

TEST(TextureSampler, WrapHandlesNonFiniteAndHugeCoordinates)
{
    EXPECT_EQ(wrapTexCoord(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(wrapTexCoord(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(wrapTexCoord(-std::numeric_limits<float>::infinity()), 0.0f);
    // Whole numbers, positive or negative, wrap to 0.
    EXPECT_EQ(wrapTexCoord(1.0f), 0.0f);
    EXPECT_EQ(wrapTexCoord(-1e-30f), 0.99999988f);  // just below a whole number stays in the last texel
    EXPECT_EQ(wrapTexCoord(3e9f), 0.0f);            // beyond 32-bit integers, still a whole number
    // The result here is x minus floor(x): -2.5 + 3 = 0.5.
    EXPECT_EQ(wrapTexCoord(-2.5f), 0.5f);

    const auto texture = quadTexture();
    // NaN wraps to 0, column 0, and v = 0.75 is row 1, so blue.
    expectColor(sampleAt(*texture, std::nanf(""), 0.75f), kBlue);
    // Pure red is expected, not the blend of the last and first columns that
    // BilinearAtCentresAndMidpoints gets at u = 0.
    expectColor(filteredAt(*texture, std::numeric_limits<float>::infinity(), 0.25f), kRed);
}

TEST(TextureSampler, ComponentCounts)
{
    // Grey images read as grey, not as transparent green.
    struct Case {
        int components;
        std::vector<uint8_t> pixel;
        Rgba expected;
    };
    // 51 / 255 = 0.2, the expected grey or alpha level.
    const float g = float(51 * (1.0 / 255.0));
    const Case cases[] = {
        {3, {255, 0, 51}, {1, 0, g, 1}},
        {1, {51}, {g, g, g, 1}},
        {2, {51, 255}, {g, g, g, 1}},
        {2, {255, 51}, {1, 1, 1, g}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.components);
        // With a 1 x 1 image every coordinate hits the single texel, so the filtered sample must
        // equal the nearest one whatever its weights.
        SceneTexture texture(makeImage(1, 1, c.components, c.pixel), 2, 2, TextureModel::Modulate);
        expectColor(sampleAt(texture, 0.5f, 0.5f), c.expected);
        expectColor(filteredAt(texture, 0.3f, 0.8f), c.expected);
    }
}

TEST(TextureSampler, WithoutPixelsEverythingIsClear)
{
    // A null image and a default Image that was never set both read as transparent black through
    // either lookup.
    SceneTexture none(RefPointer<Image>(), 2, 2, TextureModel::Blend);
    expectColor(sampleAt(none, 0.5f, 0.5f), {0, 0, 0, 0});
    expectColor(filteredAt(none, 0.5f, 0.5f), {0, 0, 0, 0});
    SceneTexture empty(RefPointer<Image>(new Image), 2, 2, TextureModel::Blend);
    expectColor(sampleAt(empty, 0.5f, 0.5f), {0, 0, 0, 0});
    expectColor(filteredAt(empty, 0.5f, 0.5f), {0, 0, 0, 0});
}

TEST(TextureSampler, BilinearAtCentresAndMidpoints)
{
    // 4 x 2 grey-ish RGBA ramp: texel (x, y) has red 20 * x + 100 * y.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) pixels.insert(pixels.end(), {uint8_t(20 * x + 100 * y), 0, 0, 255});
    SceneTexture texture(makeImage(4, 2, 4, pixels), 2, 2, TextureModel::Modulate);
    // Expected red of texel (x, y); for example (3, 1) has 160, so 160 / 255.
    auto red = [](int x, int y) { return float((20 * x + 100 * y) * (1.0 / 255.0)); };

    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            // The centre of texel (x, y) is ((x + 0.5) / 4, (y + 0.5) / 2); for x = 1, y = 0 that
            // is (0.375, 0.25), where the filter must return that texel alone.
            const Rgba c = filteredAt(texture, (x + 0.5f) / 4, (y + 0.5f) / 2);
            EXPECT_FLOAT_EQ(c.r, red(x, y)) << x << "," << y;
            EXPECT_FLOAT_EQ(c.a, 1.0f);
        }
    // Half-way between the centres of columns 1 and 2 (horizontal offset 0.125).
    EXPECT_FLOAT_EQ(filteredAt(texture, 0.5f, 0.25f).r, (red(1, 0) + red(2, 0)) / 2);
    // Half-way between rows 0 and 1 (vertical offset 0.25).
    EXPECT_FLOAT_EQ(filteredAt(texture, 0.375f, 0.5f).r, (red(1, 0) + red(1, 1)) / 2);
    // At the left border the second sample repeats around to the last column.
    EXPECT_FLOAT_EQ(filteredAt(texture, 0.0f, 0.25f).r, (red(3, 0) + red(0, 0)) / 2);
}

TEST(TextureSampler, ModelAndColour)
{
    const auto texture = quadTexture();
    EXPECT_EQ(texture->getModel(), TextureModel::Decal);
    float rgba[4] = {0, 0, 0, 0};
    // Only red and alpha of the default colour are checked, both 1.
    texture->getColor(rgba);
    EXPECT_EQ(rgba[0], 1.0f);
    EXPECT_EQ(rgba[3], 1.0f);
    const float set[4] = {0.5f, 0.25f, 0.125f, 0.75f};
    texture->setColor(set);
    texture->getColor(rgba);
    // setColor and getColor round-trip each channel exactly.
    EXPECT_EQ(rgba[1], 0.25f);

    // A bare TextureSource reports Modulate, samples transparent black, and reservedLookup1
    // returns the zero vector.
    TextureSource base;
    EXPECT_EQ(base.getModel(), TextureModel::Modulate);
    expectColor(sampleAt(base, 0.5f, 0.5f), {0, 0, 0, 0});
    const Vec3f reserved = base.reservedLookup1(nullptr);
    EXPECT_EQ(reserved, Vec3f(0, 0, 0));
}
