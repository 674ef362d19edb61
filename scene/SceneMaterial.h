#pragma once
// A scene material: four RGBA colours, shininess and transparency.

#include <cmath>

#include "core/Vec.h"

class SceneMaterial {
public:
    SceneMaterial() = default;
    SceneMaterial(const float ambientColor[4], const float diffuseColor[4], const float specularColor[4],
                  const float emissionColor[4], float shininessValue, float transparencyValue)
        : shininess(shininessValue), transparency(transparencyValue)
    {
        for (int i = 0; i < 4; ++i) {
            ambient[i] = ambientColor[i];
            diffuse[i] = diffuseColor[i];
            specular[i] = specularColor[i];
            emission[i] = emissionColor[i];
        }
    }
    SceneMaterial(const SceneMaterial&) = default;
    SceneMaterial& operator=(const SceneMaterial&) = default;
    virtual ~SceneMaterial() = default;

    // The diffuse colour, four floats (red, green, blue, alpha).
    virtual const float* getDiffuse() const { return diffuse; }

    // Every colour component differs by strictly less than FLT_EPSILON and
    // shininess and transparency are exactly equal. The difference is taken in
    // double, where it is exact, so rounding cannot make a pair equal. A
    // component that is not a number is never equal to anything.
    bool equals(const SceneMaterial& other) const
    {
        const float* a[4] = {ambient, diffuse, specular, emission};
        const float* b[4] = {other.ambient, other.diffuse, other.specular, other.emission};
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 4; ++i)
                if (!(std::fabs(double(a[c][i]) - double(b[c][i])) < double(kFloatEpsilon))) return false;
        return shininess == other.shininess && transparency == other.transparency;
    }

    float ambient[4] = {0, 0, 0, 1};
    float diffuse[4] = {0, 0, 0, 1};
    float specular[4] = {0, 0, 0, 1};
    float emission[4] = {0, 0, 0, 1};
    float shininess = 0;
    float transparency = 0;
};
