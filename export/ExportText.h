#pragma once
// Text pieces of the model files. Numbers never depend on the process locale.

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string_view>
#include <vector>

#include "core/CompactMesh.h"

// A coordinate in the general format of precision 6 ("%g").
inline void putCoordinate(std::ostream& out, float value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::general, 6);
    out.write(buffer, result.ptr - buffer);
}

// Numbers separated by single spaces, e.g. the three values of a vector
// attribute.
inline void putNumbers(std::ostream& out, std::initializer_list<float> values)
{
    std::string_view separator;
    for (float value : values) {
        out << separator;
        putCoordinate(out, value);
        separator = " ";
    }
}

// A count or an index as a decimal.
inline void putInteger(std::ostream& out, long long value)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.write(buffer, result.ptr - buffer);
}

// A count between the texts that label it, e.g. "#num vertices = 8\n".
inline void putCountLine(std::ostream& out, std::string_view before, size_t count, std::string_view after)
{
    out << before;
    putInteger(out, (long long)count);
    out << after;
}

// One entry of a point or vector array on a line of its own: the
// coordinates separated by spaces, then a comma.
inline void putPointLine(std::ostream& out, std::string_view indent, std::initializer_list<float> coordinates)
{
    out << indent;
    putNumbers(out, coordinates);
    out << ",\n";
}

inline void putPointLine(std::ostream& out, std::string_view indent, const Vec3f& p)
{
    putPointLine(out, indent, {p.x, p.y, p.z});
}

inline void putPointLine(std::ostream& out, std::string_view indent, const Vec2f& p)
{
    putPointLine(out, indent, {p.u, p.v});
}

inline void putPointLines(std::ostream& out, std::string_view indent, const std::vector<Vec3f>& points)
{
    for (const Vec3f& p : points) putPointLine(out, indent, p);
}

inline void putPointLines(std::ostream& out, std::string_view indent, const std::vector<Vec2f>& points)
{
    for (const Vec2f& p : points) putPointLine(out, indent, p);
}

// One face of an index array: its three corners, closed by -1.
inline void putFaceLine(std::ostream& out, std::string_view indent, const int32_t (&corners)[3],
                        std::string_view separator = ", ")
{
    out << indent;
    putInteger(out, corners[0]);
    out << separator;
    putInteger(out, corners[1]);
    out << separator;
    putInteger(out, corners[2]);
    out << ", -1,\n";
}

// The position indices of every triangle, a face a line.
inline void putCoordIndexLines(std::ostream& out, std::string_view indent, const std::vector<CompactTriangle>& triangles)
{
    for (const CompactTriangle& t : triangles) putFaceLine(out, indent, t.vertices);
}

// The texture coordinate indices of every triangle, a face a line.
inline void putTexCoordIndexLines(std::ostream& out, std::string_view indent,
                                  const std::vector<CompactTriangle>& triangles, std::string_view separator = ", ")
{
    for (const CompactTriangle& t : triangles) putFaceLine(out, indent, t.texCoords, separator);
}

// The face normal index of every triangle, one a line.
inline void putNormalIndexLines(std::ostream& out, std::string_view indent,
                                const std::vector<CompactTriangle>& triangles)
{
    for (const CompactTriangle& t : triangles) {
        out << indent;
        putInteger(out, t.normal);
        out << ",\n";
    }
}
