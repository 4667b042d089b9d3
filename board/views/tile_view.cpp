// The tiles as every view shows them.
#include "board/views/tile_view.h"

#include "base/civil_time.h"
#include "base/utf16.h"
#include "eventlog/contract/log_time.h"

#include <algorithm>
#include <cmath>

namespace {

// The tiles' area on a 16:9 screen, below the header and above the error
// table, is about 16 by 5.8; a tile reads best about 1.6 times as wide as high.
constexpr double kAreaAspect = 16.0 / 5.8;
constexpr double kTileAspect = 1.6;

constexpr int kHoursPerDay = 24;

} // namespace

StateCounts ListedStates(const std::vector<TileState>& tiles,
                         const std::array<TileState, 6>& order) {
    std::array<std::size_t, 6> counts{};
    for (const TileState state : tiles) {
        ++counts[static_cast<std::size_t>(state)];
    }
    StateCounts listed;
    for (const TileState state : order) {
        const std::size_t count = counts[static_cast<std::size_t>(state)];
        if (state != TileState::Shared || counts[static_cast<std::size_t>(TileState::Shared)] > 0) {
            listed.emplace_back(state, count);
        }
    }
    return listed;
}

std::vector<TileState> StatesOf(const std::vector<Tile>& tiles) {
    std::vector<TileState> states;
    states.reserve(tiles.size());
    for (const Tile& tile : tiles) {
        states.push_back(tile.state);
    }
    return states;
}

const char* ErrorKindText(LogLineKind kind) {
    return kind == LogLineKind::DoubleRead ? "double read" : "mismatch";
}

std::vector<FloorError> FloorErrors(const FloorView& floor) {
    // Sorted by reference, newest first and in the tiles' order where the
    // times are equal; only the rows shown are copied.
    std::vector<std::pair<std::size_t, const ErrorEntry*>> all;
    for (std::size_t i = 0; i < floor.tiles.size(); ++i) {
        for (const ErrorEntry& error : floor.tiles[i].errors) {
            all.emplace_back(i, &error);
        }
    }
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return *a.second->time.seconds > *b.second->time.seconds;
    });
    std::vector<FloorError> errors;
    for (std::size_t i = 0; i < all.size() && i < kErrorTableRows; ++i) {
        errors.push_back({floor.names[all[i].first], *all[i].second});
    }
    return errors;
}

std::string AwayReason(const Tile& tile) {
    if (!tile.awaySince) {
        return tile.why;
    }
    return tile.why + " since " + Utf16ToUtf8(SecondsStamp(*tile.awaySince));
}

std::optional<BoardGrid> ScreenGridFor(std::size_t tiles) {
    const std::size_t n = std::max<std::size_t>(tiles, 1);
    const int columns = std::max(1, static_cast<int>(std::lround(std::sqrt(
                                        static_cast<double>(n) * kAreaAspect / kTileAspect))));
    const auto rows = static_cast<int>((n + static_cast<std::size_t>(columns) - 1) /
                                       static_cast<std::size_t>(columns));
    if (columns > kMostGridLines || rows > kMostGridLines) {
        return std::nullopt;
    }
    return BoardGrid{columns, rows};
}

TileProblem ProblemOf(const Tile& tile) {
    if (tile.state == TileState::Unreadable) {
        return {Utf8ToUtf16(AwayReason(tile)), {}};
    }
    if (tile.state == TileState::Shared) {
        return {u"More than one window writes this log: its batches cannot be told apart", {}};
    }
    if (tile.state == TileState::Error) {
        return {u"Last error " + tile.lastError.time.text + u": " +
                    Utf8ToUtf16(ErrorKindText(tile.lastError.kind)) + u", scanned ",
                tile.lastError.scan};
    }
    return {};
}

std::array<int, kChartHours> ChartHoursOfDay(const Tile& tile) {
    std::array<int, kChartHours> hours{};
    for (std::size_t i = 0; i < kChartHours; ++i) {
        const std::int64_t hour = tile.firstChartHour + static_cast<std::int64_t>(i);
        hours[i] = static_cast<int>(hour - FloorDivide(hour, kHoursPerDay) * kHoursPerDay);
    }
    return hours;
}
