#include "bench/driver/PipelineSettings.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

bool parseInt(const std::string& text, int* value)
{
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, *value);
    return error == std::errc() && rest == end;
}

bool parseTolerance(const std::string& text, float* value)
{
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, *value);
    return error == std::errc() && rest == end && std::isfinite(*value) && *value >= 0.0f;
}

bool takeInt(DriverContext& context, const char* name, int* value, bool* given = nullptr)
{
    std::string text;
    if (given) *given = false;
    if (!context.take(name, &text)) return true;
    if (given) *given = true;
    if (parseInt(text, value)) return true;
    std::fprintf(stderr, "morvendil-bench: %s needs an integer, not '%s'\n", name, text.c_str());
    return false;
}

int codeOf(const std::string& value, const char* const names[], int count, int firstCode)
{
    for (int i = 0; i < count; ++i)
        if (value == names[i]) return firstCode + i;
    return -1;
}

// The texture arguments the panel can give.
bool textureArgumentsValid(const PipelineSettings& s)
{
    if (s.textureQuality < 0 || s.textureQuality > 3) {
        std::fprintf(stderr, "morvendil-bench: --texture-quality must be 1, 2 or 3\n");
        return false;
    }
    if (s.textureSize != 0 && (s.textureSize < 16 || s.textureSize > 2048 || (s.textureSize & (s.textureSize - 1)))) {
        std::fprintf(stderr, "morvendil-bench: --texture-size must be 0 or a power of two from 16 to 2048\n");
        return false;
    }
    if (s.samplingRate < 1) {
        std::fprintf(stderr, "morvendil-bench: --sampling-rate must be 1 or more\n");
        return false;
    }
    return true;
}

}  // namespace

bool takePipelineSettings(DriverContext& context, PipelineSettings& s)
{
    bool qualityGiven = false;
    if (!takeInt(context, "--resolution", &s.resolution) || !takeInt(context, "--quality", &s.quality) ||
        !takeInt(context, "--precision", &s.precision) || !takeInt(context, "--threads", &s.threads) ||
        !takeInt(context, "--texture-quality", &s.textureQuality, &qualityGiven) ||
        !takeInt(context, "--texture-size", &s.textureSize) || !takeInt(context, "--sampling-rate", &s.samplingRate) ||
        !takeInt(context, "--texture-threads", &s.textureThreads))
        return false;
    if (qualityGiven && s.textureQuality == 0) {
        std::fprintf(stderr, "morvendil-bench: --texture-quality must be 1, 2 or 3\n");
        return false;
    }
    if (!textureArgumentsValid(s)) return false;
    if (context.takeSwitch("--no-resample")) s.resample = false;
    s.phases = context.takeSwitch("--phases");
    s.shadows = context.takeSwitch("--shadows");

    std::string text;
    if (context.take("--simplify", &text) && !parseTolerance(text, &s.tolerance)) {
        std::fprintf(stderr, "morvendil-bench: --simplify needs a tolerance of 0 or more, not '%s'\n", text.c_str());
        return false;
    }
    if (context.takeSwitch("--no-simplify")) s.simplification = false;

    std::string formatName = "vrml97", textureName = "none";
    context.take("--save", &s.savePath);
    context.take("--format", &formatName);
    context.take("--texture-format", &textureName);
    if (context.takeSwitch("--no-normals")) s.writeNormals = false;
    if (context.takeSwitch("--normals")) s.writeNormals = true;
    static const char* const formats[] = {"inventor", "vrml97", "x3d"};
    static const char* const textures[] = {"none", "png", "jpeg"};
    s.format = codeOf(formatName, formats, 3, 1);
    s.textureFormat = codeOf(textureName, textures, 3, 0);
    if (s.format < 0 || s.textureFormat < 0) {
        std::fprintf(stderr, "morvendil-bench: save: --format inventor|vrml97|x3d, --texture-format none|png|jpeg\n");
        return false;
    }

    int cancelAt = 0;
    if (!takeInt(context, "--cancel-at", &cancelAt)) return false;
    if (cancelAt < 0) {
        std::fprintf(stderr, "morvendil-bench: --cancel-at needs a report number of 1 or more\n");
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
    while (begin <= list.size()) {
        size_t end = list.find(',', begin);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(begin, end - begin);
        begin = end + 1;
        if (item.empty()) continue;
        const size_t equals = item.find('=');
        const std::string key = item.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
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
            s.shadows = value == "1";
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "morvendil-bench: --then: cannot apply '%s'\n", item.c_str());
            return false;
        }
    }
    return textureArgumentsValid(s);
}
