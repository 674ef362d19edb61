/*
 * Reads one run's pipeline settings from the driver's options and from --then lists, printing a
 * message on standard error for each rejected value. Each option is taken out of the context, and
 * an absent option leaves the field's existing value. Integer fields are parsed first and then
 * checked together by settingsInRange, which both entry points share, with only the message prefix
 * differing. Named choices map to codes by their position in a fixed list.
 */
#include "bench/driver/PipelineSettings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "reconstruction/DualContourOctreeTool.h"

namespace {

bool parseInt(const std::string& text, int* value)
{
    // The whole text must be the number: "12x", " 12", "+12" and "" all fail, as does a value
    // outside int.
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, *value);
    return error == std::errc() && rest == end;
}

bool parseTolerance(const std::string& text, float* value)
{
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, *value);
    // "inf" and "nan" parse but fail isfinite, and "-0.5" fails the sign test.
    return error == std::errc() && rest == end && std::isfinite(*value) && *value >= 0.0f;
}

bool takeInt(DriverContext& context, const char* name, int* value, bool* given = nullptr)
{
    std::string text;
    if (given) *given = false;
    // An absent option counts as success and leaves *value untouched.
    if (!context.take(name, &text)) return true;
    if (given) *given = true;
    if (parseInt(text, value)) return true;
    std::fprintf(stderr, "morvendil-bench: %s needs an integer, not '%s'\n", name, text.c_str());
    return false;
}

int codeOf(const std::string& value, const char* const names[], int count, int firstCode)
{
    // The code is the list position plus firstCode. For example, "png" at position 1 with
    // firstCode 0 gives 1, and "inventor" with firstCode 1 gives 1.
    for (int i = 0; i < count; ++i)
        if (value == names[i]) return firstCode + i;
    return -1;
}

// The integer settings within what the libraries take. `origin` says where
// they came from in messages: "--" for the command line, "--then: " for the
// second run's list.
bool settingsInRange(const PipelineSettings& s, const char* origin)
{
    struct Range {
        const char* key;
        int value, low, high;
        const char* rule;
    };
    const int unbounded = std::numeric_limits<int>::max();
    // The texture-quality range lets 0 through, although its message lists 1 to 3.
    // takePipelineSettings rejects an explicitly given 0 before this check.
    const Range ranges[] = {
        {"resolution", s.resolution, DualContourOctreeTool::kMinResolution, DualContourOctreeTool::kMaxResolution,
         "from 2 to 1024"},
        {"quality", s.quality, 0, 2, "0, 1 or 2"},
        {"precision", s.precision, 0, unbounded, "0 or more"},
        {"threads", s.threads, 0, unbounded, "0 (all) or more"},
        {"texture-quality", s.textureQuality, 0, 3, "1, 2 or 3"},
        {"sampling-rate", s.samplingRate, 1, unbounded, "1 or more"},
        {"texture-threads", s.textureThreads, 0, unbounded, "0 (all) or more"},
    };
    for (const Range& r : ranges)
        if (r.value < r.low || r.value > r.high) {
            std::fprintf(stderr, "morvendil-bench: %s%s must be %s, not %d\n", origin, r.key, r.rule, r.value);
            return false;
        }
    const int size = s.textureSize;
    // A power of two has a single bit set, so size & (size - 1) is zero only for those. For
    // example, 256 & 255 = 0 passes, while 96 & 95 = 64 fails.
    if (size != 0 && (size < 16 || size > 2048 || (size & (size - 1)))) {
        std::fprintf(stderr, "morvendil-bench: %stexture-size must be 0 or a power of two from 16 to 2048, not %d\n",
                     origin, size);
        return false;
    }
    return true;
}

// A name from a list, stored as its code.
bool takeName(DriverContext& context, const char* option, const char* const names[], int count, int firstCode,
              const char* list, int* code)
{
    std::string text;
    if (!context.take(option, &text)) return true;
    *code = codeOf(text, names, count, firstCode);
    // On an unknown name, *code is left at -1.
    if (*code >= 0) return true;
    std::fprintf(stderr, "morvendil-bench: %s must be %s, not '%s'\n", option, list, text.c_str());
    return false;
}

}  // namespace

bool takePipelineSettings(DriverContext& context, PipelineSettings& s)
{
    bool qualityGiven = false;
    // The || chain stops at the first bad integer, so the options after it stay in the context.
    if (!takeInt(context, "--resolution", &s.resolution) || !takeInt(context, "--quality", &s.quality) ||
        !takeInt(context, "--precision", &s.precision) || !takeInt(context, "--threads", &s.threads) ||
        !takeInt(context, "--texture-quality", &s.textureQuality, &qualityGiven) ||
        !takeInt(context, "--texture-size", &s.textureSize) || !takeInt(context, "--sampling-rate", &s.samplingRate) ||
        !takeInt(context, "--texture-threads", &s.textureThreads))
        return false;
    if (qualityGiven && s.textureQuality == 0) {
        std::fprintf(stderr, "morvendil-bench: --texture-quality must be 1, 2 or 3, not 0\n");
        return false;
    }
    // The range check runs after all integers are read, so it sees the final values.
    if (!settingsInRange(s, "--")) return false;
    if (context.takeSwitch("--no-resample")) s.resample = false;
    // These switches set false when absent, replacing any value the settings held.
    s.phases = context.takeSwitch("--phases");
    s.shadows = context.takeSwitch("--shadows");

    std::string text;
    // This option sets only the tolerance and leaves the simplification flag as it was, unlike the
    // simplify key of --then.
    if (context.take("--simplify", &text) && !parseTolerance(text, &s.tolerance)) {
        std::fprintf(stderr, "morvendil-bench: --simplify needs a tolerance of 0 or more, not '%s'\n", text.c_str());
        return false;
    }
    if (context.takeSwitch("--no-simplify")) s.simplification = false;

    // An empty value means "--save" came without a file name, since a switch's value is "".
    if (context.take("--save", &s.savePath) && s.savePath.empty()) {
        std::fprintf(stderr, "morvendil-bench: --save needs a file name\n");
        return false;
    }
    // The codes are inventor 1, vrml97 2 and x3d 3, so the default format 2 is vrml97. For
    // textures they are none 0, png 1 and jpeg 2.
    static const char* const formats[] = {"inventor", "vrml97", "x3d"};
    static const char* const textures[] = {"none", "png", "jpeg"};
    if (!takeName(context, "--format", formats, 3, 1, "inventor, vrml97 or x3d", &s.format) ||
        !takeName(context, "--texture-format", textures, 3, 0, "none, png or jpeg", &s.textureFormat))
        return false;
    if (context.takeSwitch("--no-normals")) s.writeNormals = false;
    // Taken after --no-normals, so when both are given the normals are written.
    if (context.takeSwitch("--normals")) s.writeNormals = true;

    int cancelAt = 0;
    if (!takeInt(context, "--cancel-at", &cancelAt)) return false;
    // A value of 0 means never cancel.
    if (cancelAt < 0) {
        std::fprintf(stderr, "morvendil-bench: --cancel-at needs a report number of 1 or more (0: never)\n");
        return false;
    }
    s.cancelAt = cancelAt;
    return true;
}

bool takeRepeat(DriverContext& context, int* repeat)
{
    if (!takeInt(context, "--repeat", repeat)) return false;
    if (*repeat < 1) {
        std::fprintf(stderr, "morvendil-bench: --repeat needs a count of 1 or more\n");
        return false;
    }
    return true;
}

bool applyPipelineChanges(const std::string& list, PipelineSettings& s)
{
    size_t begin = 0;
    // The loop condition lets the item after the last comma be read. For
    // "resolution=256,,simplify=0.5", resolution becomes 256, the empty item is skipped, and the
    // tolerance is set to 0.5 with simplification on. An empty list makes one empty pass.
    while (begin <= list.size()) {
        size_t end = list.find(',', begin);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(begin, end - begin);
        begin = end + 1;
        if (item.empty()) continue;
        const size_t equals = item.find('=');
        const std::string key = item.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
        // An item without '=' is rejected.
        bool ok = equals != std::string::npos;
        if (!ok) {
        } else if (key == "resolution") {
            ok = parseInt(value, &s.resolution);
        } else if (key == "quality") {
            ok = parseInt(value, &s.quality);
        } else if (key == "precision") {
            ok = parseInt(value, &s.precision);
        } else if (key == "simplify") {
            if (value == "off") s.simplification = false;
            else if (value == "on") s.simplification = true;
            else ok = parseTolerance(value, &s.tolerance) && (s.simplification = true);
        } else if (key == "texture-quality") {
            ok = parseInt(value, &s.textureQuality);
        } else if (key == "texture-size") {
            ok = parseInt(value, &s.textureSize);
        } else if (key == "sampling-rate") {
            ok = parseInt(value, &s.samplingRate);
        } else if (key == "shadows") {
            ok = value == "0" || value == "1";
            // The field is written even for a bad value, and the failure below then ends the call.
            s.shadows = value == "1";
        } else {
            ok = false;
        }
        // Items before the failing one stay applied to the settings.
        if (!ok) {
            std::fprintf(stderr, "morvendil-bench: --then: cannot apply '%s'\n", item.c_str());
            return false;
        }
    }
    // Ranges are checked only once all items are applied, so "quality=5" parses and is then
    // refused with the "--then: " prefix.
    return settingsInRange(s, "--then: ");
}
