// What every view of the board shows of the tiles, the same way: the
// floor's newest errors, the grid that fits a screen, a tile's problem line,
// its chart's hours and the words of its states and kinds.
#pragma once

#include "board/tiles/tile.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The states in the order the data views list them.
inline constexpr std::array<TileState, 6> kAllStates = {TileState::Unreadable, TileState::Shared,
                                                        TileState::Closed,     TileState::Error,
                                                        TileState::Idle,       TileState::Running};
// The states a view lists, in its order `order`, each with how many of the
// floor's tiles are in it: `shared` only on a floor where a log is shared,
// so that a floor without one keeps its views as they were.
using StateCounts = std::vector<std::pair<TileState, std::size_t>>;
StateCounts ListedStates(const std::vector<TileState>& tiles,
                         const std::array<TileState, 6>& order);
// The states of the tiles, in their order.
std::vector<TileState> StatesOf(const std::vector<Tile>& tiles);

// Beyond 16 columns or rows (about 150 stations) a tile is too small to read
// across a room: the tiles then flow down a page that scrolls.
inline constexpr int kMostGridLines = 16;

// The floor as the views show it, in the order shown: each station's name,
// unique across the floor, and its tile.
struct FloorView {
    const std::vector<std::string>& names;
    const std::vector<Tile>& tiles;
};

// An error of the floor's table, with the station it happened at.
struct FloorError {
    std::string station;
    ErrorEntry error;
};
// The 20 newest errors of the last 24 hours across the floor, newest first.
std::vector<FloorError> FloorErrors(const FloorView& floor);

// Why a station cannot be read, and since when once it was shown before.
std::string AwayReason(const Tile& tile);

// Tiles in rows and columns that fill a 16:9 screen; none for a floor too
// big for one screen, whose tiles flow down a page that scrolls.
struct BoardGrid {
    int columns = 1;
    int rows = 1;
    bool operator==(const BoardGrid&) const = default;
};
std::optional<BoardGrid> ScreenGridFor(std::size_t tiles);

// What a tile's problem line says, before and then what was scanned; empty
// for a station in no trouble.
struct TileProblem {
    std::u16string text;
    std::u16string scan;
};
TileProblem ProblemOf(const Tile& tile);

// The hour of the day each bar of the chart counts, oldest first.
std::array<int, kChartHours> ChartHoursOfDay(const Tile& tile);

// An error's kind in words: "mismatch" or "double read".
const char* ErrorKindText(LogLineKind kind);
