#pragma once
// Number text of the model files: never dependent on the process locale.

#include <charconv>
#include <cstdint>
#include <ostream>

// A coordinate in the general format of precision 6 ("%g").
inline void putCoordinate(std::ostream& out, float value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::general, 6);
    out.write(buffer, result.ptr - buffer);
}

// A count or an index as a decimal.
inline void putInteger(std::ostream& out, long long value)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.write(buffer, result.ptr - buffer);
}
