#include "core/NumberFormat.h"

#include <charconv>
#include <cmath>

namespace {

// printf spells non-finite values "inf", "-inf", "nan" and "-nan".
bool nonFinite(double value, std::string& out)
{
    if (std::isfinite(value)) return false;
    static const char* const names[2][2] = {{"inf", "-inf"}, {"nan", "-nan"}};
    out = names[std::isnan(value) ? 1 : 0][std::signbit(value) ? 1 : 0];
    return true;
}

}  // namespace

std::string formatFixed(double value, int decimals)
{
    std::string out;
    if (nonFinite(value, out)) return out;
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

std::string formatGeneral(double value, int precision)
{
    std::string out;
    if (nonFinite(value, out)) return out;
    if (precision == 0) precision = 1;
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    std::string text(buffer, result.ptr);
    // printf writes at least two exponent digits ("1e+06"); to_chars too
    // ("1e+06"), so the forms agree.
    return text;
}

std::string formatInt(long long value)
{
    return std::to_string(value);
}
