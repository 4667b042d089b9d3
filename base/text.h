// Small text helpers shared by the log, the settings and the Win32 layer.
#pragma once

#include <cstdint>
#include <string>

// Decimal text of a number, as "%d" gives it.
std::u16string FormatDecimal(std::int64_t value);

// Plain ASCII text as UTF-16 code units.
std::u16string AsciiToU16(const char* text);
