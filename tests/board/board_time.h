// The fixed "now" of the board's tests, and how long without a line makes
// a station idle there.
#pragma once

#include "eventlog/contract/log_time.h"

#include <cstdint>

inline const std::int64_t kNow = *StampSeconds(u"2024/03/10 12:30:00");
inline constexpr std::int64_t kIdle = 10 * 60;

#include "board/tiles/tile.h"
#include "base/utf16.h"

#include <ostream>

// A tile as a failed comparison shows it.
inline void PrintTo(const Tile& tile, std::ostream* out) {
    *out << TileStateName(tile.state) << " why=" << tile.why
         << " ref=" << Utf16ToUtf8(tile.reference) << " good=" << tile.good
         << " error=" << tile.error << " since=" << Utf16ToUtf8(tile.batchStarted.text)
         << " last=" << Utf16ToUtf8(tile.last.text)
         << " lastError=" << Utf16ToUtf8(tile.lastError.time.text) << "/"
         << Utf16ToUtf8(tile.lastError.scan) << " errors=" << tile.errors.size() << " [";
    for (const ErrorEntry& e : tile.errors) {
        *out << Utf16ToUtf8(e.time.text) << ":" << Utf16ToUtf8(e.reference) << ":"
             << Utf16ToUtf8(e.scan) << " ";
    }
    *out << "] good/h=";
    for (auto g : tile.goodPerHour)
        *out << g << ",";
    *out << " err/h=";
    for (auto g : tile.errorPerHour)
        *out << g << ",";
}
