#pragma once
// Number text that never depends on the process locale (the desktop shell
// sets one). Each function gives what the named printf conversion gives in
// the "C" locale.

#include <string>

// "%.{decimals}f"
std::string formatFixed(double value, int decimals);
// "%.{precision}g"
std::string formatGeneral(double value, int precision = 6);
// "%d"
std::string formatInt(long long value);
