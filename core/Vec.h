/*
 * Defines the value types the rest of the code computes with: float and double 3-vectors with the
 * usual arithmetic, a float pair, a 16-bit integer triple, a double box and a scalar clamp. The
 * vectors do not convert implicitly. Vec3d takes a Vec3f only through its explicit constructor and
 * gives one back through toFloat. The two epsilon constants set both the zero-length cutoff in
 * normalize and the per-component tolerance in equals.
 */
#pragma once
// Small vector and box types shared by every subsystem.

#include <cmath>
#include <cstdint>

inline constexpr float kFloatEpsilon = 1.1920929e-7f;              // 2^-23
inline constexpr double kDoubleEpsilon = 2.220446049250313e-16;    // 2^-52

struct Vec3f {
    float x = 0, y = 0, z = 0;

    Vec3f() = default;
    constexpr Vec3f(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    // Index 0 gives x, 1 gives y and every other index, including -1 or 3, gives z, so no index
    // reads outside the object.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    float squaredLength() const { return x * x + y * y + z * z; }
    float length() const { return std::sqrt(squaredLength()); }

    // Scales to unit length and returns the old length; a vector not longer
    // than the float epsilon becomes (0, 1, 0).
    float normalize()
    {
        // The cutoff is on the length, not its square; below it the vector becomes (0, 1, 0) yet
        // the tiny old length is still returned, so a caller can tell the case apart by that
        // result.
        float len = std::sqrt(x * x + y * y + z * z);
        if (len <= kFloatEpsilon) {
            x = 0; y = 1; z = 0;
            return len;
        }
        float inv = 1.0f / len;
        x *= inv; y *= inv; z *= inv;
        return len;
    }

    static bool equals(const Vec3f& a, const Vec3f& b)
    {
        // The tolerance is absolute per component and strict, so a difference of exactly
        // kFloatEpsilon is unequal. Near 1000 adjacent floats lie about 6e-5 apart, so there this
        // reduces to exact equality.
        return std::fabs(a.x - b.x) < kFloatEpsilon && std::fabs(a.y - b.y) < kFloatEpsilon &&
               std::fabs(a.z - b.z) < kFloatEpsilon;
    }

    Vec3f operator+(const Vec3f& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3f operator-(const Vec3f& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3f operator-() const { return {-x, -y, -z}; }
    Vec3f operator*(float s) const { return {x * s, y * s, z * s}; }
    Vec3f& operator+=(const Vec3f& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vec3f& operator-=(const Vec3f& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vec3f& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    float dot(const Vec3f& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3f cross(const Vec3f& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    // Exact component equality (0.0 equals -0.0).
    bool operator==(const Vec3f& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct Vec3d {
    double x, y, z;  // not initialised by default

    Vec3d() = default;
    constexpr Vec3d(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
    // Explicit, so float vectors are never widened silently; toFloat rounds each component back to
    // float.
    explicit Vec3d(const Vec3f& v) : x(v.x), y(v.y), z(v.z) {}

    void set(double ax, double ay, double az) { x = ax; y = ay; z = az; }
    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    Vec3d operator+(const Vec3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3d operator-(const Vec3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3d operator-() const { return {-x, -y, -z}; }
    Vec3d operator*(double s) const { return {x * s, y * s, z * s}; }
    Vec3d& operator+=(const Vec3d& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vec3d& operator-=(const Vec3d& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vec3d& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
    double dot(const Vec3d& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3d cross(const Vec3d& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double squaredLength() const { return x * x + y * y + z * z; }
    double length() const { return std::sqrt(squaredLength()); }
    Vec3f toFloat() const { return {float(x), float(y), float(z)}; }

    double normalize()
    {
        double len = std::sqrt(x * x + y * y + z * z);
        // Same rule as Vec3f::normalize, with the double epsilon as cutoff.
        if (len <= kDoubleEpsilon) {
            x = 0; y = 1; z = 0;
            return len;
        }
        double inv = 1.0 / len;
        x *= inv; y *= inv; z *= inv;
        return len;
    }

    static bool equals(const Vec3d& a, const Vec3d& b)
    {
        return std::fabs(a.x - b.x) < kDoubleEpsilon && std::fabs(a.y - b.y) < kDoubleEpsilon &&
               std::fabs(a.z - b.z) < kDoubleEpsilon;
    }
    bool operator==(const Vec3d& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct Vec2f {
    float u = 0, v = 0;

    Vec2f() = default;
    constexpr Vec2f(float au, float av) : u(au), v(av) {}
    bool operator==(const Vec2f& o) const { return u == o.u && v == o.v; }
};

struct Vec3s {
    int16_t x = 0, y = 0, z = 0;

    Vec3s() = default;
    constexpr Vec3s(int16_t ax, int16_t ay, int16_t az) : x(ax), y(ay), z(az) {}
    int16_t& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    int16_t operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    bool operator==(const Vec3s& o) const { return x == o.x && y == o.y && z == o.z; }
};

// Axis-aligned box; the corners are stored as given (not sorted).
struct Box3d {
    Vec3d min, max;

    // The default box is the single point at the origin, with min equal to max.
    Box3d() : min(0, 0, 0), max(0, 0, 0) {}
    Box3d(const Vec3d& lo, const Vec3d& hi) : min(lo), max(hi) {}
};

// The larger of value and low, then the smaller of that and high.
inline double clamp(double value, double low, double high)
{
    // A NaN value fails value > low and so yields low: clamp(5, 0, 3) gives 3 and clamp(NaN, 0, 3)
    // gives 0. When low exceeds high the result is high.
    double v = value > low ? value : low;
    return v < high ? v : high;
}
