// The optional bound on the log's size: key "maxlogmb" of section "setting"
// in setting.ini, in megabytes as Windows shows them (1,048,576 bytes).
// Absent, 0 or malformed means no bound. Not shown in the Interval dialog.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr std::u16string_view kLogBoundKey = u"maxlogmb";
inline constexpr std::uint64_t kBytesPerMegabyte = 1024 * 1024;

// Bytes for a stored value; 0 (no bound) for 0 and for values that read as
// negative.
std::uint64_t LogBoundBytes(std::uint32_t storedMegabytes);

// Reads the bound from setting.ini; 0 when there is none.
std::uint64_t LoadLogBound();
