// The one setting: the pause in milliseconds that ends a scan, kept in
// setting.ini beside the executable.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr std::u16string_view kSettingsFileName = u"setting.ini";
inline constexpr std::u16string_view kSettingsSection = u"setting";
inline constexpr std::u16string_view kIntervalKey = u"interval";
inline constexpr std::uint32_t kMinScanIntervalMs = 100;
inline constexpr std::uint32_t kMaxScanIntervalMs = 10000;

// An interval outside 100..10000 is replaced by the default, never clamped.
std::uint32_t NormalizeScanInterval(std::uint32_t value);

// Reads the interval from setting.ini into the main window's state.
void LoadScanInterval();
// Writes the current interval to setting.ini.
void SaveScanInterval();

// The number in the interval field as a base-10 signed integer: leading
// blanks skipped, optional sign, digits up to the first non-digit, 0 without
// digits, the nearest 32-bit limit beyond the range.
std::int32_t ParseIntervalText(std::u16string_view text);
