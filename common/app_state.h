// What the station's core keeps between scans: the batch's counts and
// reference, and the pause that ends a scan. Portable: the window's own
// record, its controls and font, is the front end's (app/main_window_state.h).
#pragma once

#include <cstdint>
#include <string>

inline constexpr std::uint32_t kDefaultScanIntervalMs = 800;

struct ScanState {
    std::int32_t goodCount = 0;
    std::int32_t errorCount = 0;
    std::u16string reference; // the batch's reference scan, kept whole
    std::uint32_t scanIntervalMs = kDefaultScanIntervalMs;
};

// The one record, for the life of the process.
extern ScanState g_scanState;
