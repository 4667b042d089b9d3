// Small text helpers shared by the log, the settings and the Win32 layer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Decimal text of a number, as "%d" gives it.
std::u16string FormatDecimal(std::int64_t value);

// Whether two texts hold the same code units: compared as bytes, which is
// what equality of UTF-16 text comes to, at the speed of memcmp.
inline bool SameUnits(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           (a.data() == b.data() || a.empty() ||
            std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

// Plain ASCII text as UTF-16 code units.
std::u16string AsciiToU16(const char* text);
