// morvendil-scenegen: writes Open Inventor 2.1 ASCII test scenes of a
// requested triangle count for the benchmarks.

#include "GeneratedShape.h"
#include "InventorFileWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <string_view>

namespace {

// Upper limit for N, enforced when main parses the arguments.
constexpr int64_t kMaxTriangles = 100'000'000;

const char* const kUsage =
    "usage: morvendil-scenegen KIND N OUT.iv [--image-size S] [--components C]\n"
    "  KIND  sphere     closed sphere of about N triangles (at least 6)\n"
    "        overlap    several overlapping spheres and boxes, about N triangles in all (at least 24)\n"
    "        sheet      closed slab 2 x 2 x 0.02 of about N triangles (at least 12)\n"
    "        texbox     box of about N triangles (at least 12), each face textured by an inline image\n"
    "        texsphere  sphere of about N triangles (at least 6), textured by an inline image\n"
    "  --image-size S  edge of the inline image in pixels, 1 to 4096 (default 64)\n"
    "  --components C  1 grey, 2 grey+alpha, 3 RGB, 4 RGBA (default 3)\n"
    "The count is met exactly where the shape allows; the count written is printed.\n";

// The whole text must be consumed. A leading '+', surrounding spaces, an empty string or an
// out-of-range value all return false.
bool parseInteger(std::string_view text, int64_t& value)
{
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Deterministic generator for shape placement (the same scene on every run).
class SplitMix {
public:
    explicit SplitMix(uint64_t seed) : myState(seed) {}
    double uniform(double low, double high)
    {
        uint64_t z = (myState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // z >> 11 keeps 53 bits, which a double holds exactly. The factor maps them into [0, 1),
        // and the result lies in [low, high).
        return low + (high - low) * double(z >> 11) * (1.0 / 9007199254740992.0);
    }

private:
    uint64_t myState;
};

// Lattice steps n of a cube-like box with 12 n^2 triangles nearest to the count.
int32_t boxSteps(int64_t wantedTriangles)
{
    // A cube with n steps per axis has 4 * 3n^2 = 12n^2 triangles. For 1000, sqrt(83.3) rounds to
    // 9, giving 972. n is never below 1, so the smallest box has 12 triangles.
    int64_t n = std::llround(std::sqrt(double(wantedTriangles) / 12.0));
    return int32_t(n < 1 ? 1 : n);
}

SceneDescription sphereScene(int64_t n, bool textured)
{
    SceneDescription scene;
    scene.shapes.push_back(makeSphere(chooseSphereGrid(n), 1.0, textured));
    // When the sphere is textured, the writer replaces this colour with white.
    scene.shapes.back().diffuseColour = {0.8f, 0.3f, 0.2f};
    return scene;
}

SceneDescription boxScene(int64_t n, bool textured)
{
    SceneDescription scene;
    const int32_t steps = boxSteps(n);
    scene.shapes.push_back(makeBox({1, 1, 1}, steps, steps, steps, textured));
    return scene;
}

SceneDescription sheetScene(int64_t n)
{
    // 4 n^2 + 8 n triangles for n x n cells on the two large faces.
    int64_t steps = std::llround(-1.0 + std::sqrt(1.0 + double(n) / 4.0));
    if (steps < 1) steps = 1;
    SceneDescription scene;
    scene.shapes.push_back(makeBox({1, 1, 0.01}, int32_t(steps), int32_t(steps), 1, false));
    scene.shapes.back().diffuseColour = {0.2f, 0.6f, 0.3f};
    return scene;
}

SceneDescription overlapScene(int64_t n)
{
    int64_t count = n / 2000;
    if (count < 2) count = 2;
    if (count > 40) count = 40;
    // A fixed seed gives the same scene on every run. Adding, removing or reordering a uniform()
    // call changes every shape after it.
    SplitMix random(20261216);
    SceneDescription scene;
    int64_t remaining = n;
    for (int64_t i = 0; i < count; ++i) {
        // Each budget is what is still unspent divided among the shapes left, so an early shape's
        // shortfall or excess moves to later ones. N = 24 gives a 12-triangle sphere (3 slices, 2
        // stacks) and a 12-triangle box.
        const int64_t budget = remaining / (count - i);
        GeneratedShape shape;
        if (i % 2 == 0) {
            shape = makeSphere(chooseSphereGrid(budget), random.uniform(0.3, 0.7), false);
        } else {
            const int32_t steps = boxSteps(budget);
            shape = makeBox({random.uniform(0.2, 0.5), random.uniform(0.2, 0.5), random.uniform(0.2, 0.5)}, steps,
                            steps, steps, false);
            // The z component is at least 0.1, so the axis has nonzero length before it is
            // normalised.
            Vec3d axis(random.uniform(-1, 1), random.uniform(-1, 1), random.uniform(0.1, 1));
            axis.normalize();
            shape.rotationAxis = axis.toFloat();
            shape.rotationAngle = float(random.uniform(0.1, std::numbers::pi));
        }
        shape.translation = Vec3f(float(random.uniform(-1, 1)), float(random.uniform(-1, 1)),
                                  float(random.uniform(-1, 1)));
        shape.diffuseColour = Vec3f(float(random.uniform(0.2, 1)), float(random.uniform(0.2, 1)),
                                    float(random.uniform(0.2, 1)));
        remaining -= shape.triangleCount();
        if (remaining < 0) remaining = 0;
        scene.shapes.push_back(std::move(shape));
    }
    return scene;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string kind = argv[1];
    int64_t n = 0;
    if (!parseInteger(argv[2], n) || n < 1 || n > kMaxTriangles) {
        std::fprintf(stderr, "morvendil-scenegen: N must be a whole number from 1 to %lld, not \"%s\"\n",
                     static_cast<long long>(kMaxTriangles), argv[2]);
        return 2;
    }
    const char* out = argv[3];
    int64_t imageSize = 64, components = 3;
    for (int i = 4; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Options come in pairs, and a repeated option keeps its last value.
        int64_t* target = option == "--image-size" ? &imageSize : option == "--components" ? &components : nullptr;
        if (target == nullptr || i + 1 >= argc || !parseInteger(argv[i + 1], *target)) {
            std::fprintf(stderr, "morvendil-scenegen: bad option \"%s\"\n%s", argv[i], kUsage);
            return 2;
        }
        ++i;
    }
    if (imageSize < 1 || imageSize > 4096 || components < 1 || components > 4) {
        std::fputs("morvendil-scenegen: the image size must be 1 to 4096 and the components 1 to 4\n", stderr);
        return 2;
    }

    struct Kind {
        const char* name;
        int64_t minimum;
    } const kinds[] = {{"sphere", 6}, {"overlap", 24}, {"sheet", 12}, {"texbox", 12}, {"texsphere", 6}};
    const Kind* chosen = nullptr;
    for (const Kind& k : kinds)
        if (kind == k.name) chosen = &k;
    if (chosen == nullptr) {
        std::fprintf(stderr, "morvendil-scenegen: unknown kind \"%s\"\n%s", kind.c_str(), kUsage);
        return 2;
    }
    if (n < chosen->minimum) {
        std::fprintf(stderr, "morvendil-scenegen: %s needs N of at least %lld\n", chosen->name,
                     static_cast<long long>(chosen->minimum));
        return 2;
    }

    // Declared at function scope so that scene.texture still points at it while the file is
    // written.
    InlineImage image;
    SceneDescription scene;
    if (kind == "sphere") scene = sphereScene(n, false);
    else if (kind == "overlap") scene = overlapScene(n);
    else if (kind == "sheet") scene = sheetScene(n);
    else if (kind == "texbox") scene = boxScene(n, true);
    else scene = sphereScene(n, true);
    if (kind == "texbox" || kind == "texsphere") {
        image = makeTestImage(int32_t(imageSize), int32_t(components));
        scene.texture = &image;
    }

    const int64_t written = triangleCount(scene);
    // The writer prefixes each comment line with "# ". This gives the "# triangles: N" line that
    // morvendil-scenegen-check compares with the count Coin reads back.
    scene.comment = "morvendil-scenegen " + kind + " " + std::to_string(n) + "\ntriangles: " + std::to_string(written);
    std::string error;
    if (!writeInventorFile(out, scene, error)) {
        std::fprintf(stderr, "morvendil-scenegen: %s\n", error.c_str());
        // Exit 1 for a write failure, separate from 2 for bad arguments.
        return 1;
    }
    std::printf("%s: %s, %lld triangles\n", out, kind.c_str(), static_cast<long long>(written));
    return 0;
}
