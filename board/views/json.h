// The floor's figures as data, beside the board page: a JSON view of the
// tiles and the error table for a script or another program, and the
// Prometheus text format for monitoring. Whatever a reader typed stays text,
// escaped as each format says.
#pragma once

#include "board/tiles/tile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A station's tile and the lines its log gained since the program started.
struct StationFigures {
    const Tile& tile;
    std::array<std::uint64_t, kCountedKinds> gained{};
};

// Text for a JSON string, quotes included.
std::string JsonText(std::u16string_view text);
std::string JsonText(std::string_view utf8);
// Text for a Prometheus label value, quotes included.
std::string LabelText(std::string_view utf8);

// The JSON view: each station's figures, its newest error and its chart,
// the floor's error rows, the counts per state, the grid; times as the log
// writes them and as Unix seconds. `generation` changes with each refresh,
// every `everySeconds` (0: never again), so that a page can tell when its
// figures are old.
std::string StationsJson(const std::vector<Tile>& tiles, std::int64_t now, std::uint64_t generation,
                         int everySeconds);
// The same in two parts, head then body, so that a refresh in which no tile
// changed makes only the head again.
std::string StationsJsonHead(std::int64_t now, std::uint64_t generation, int everySeconds);
std::string StationsJsonBody(const std::vector<Tile>& tiles);

// The metrics of every station in the Prometheus text format (0.0.4).
std::string MetricsText(const std::vector<StationFigures>& stations);

// What the board says of itself, so that an alert can tell a board that is
// stuck or gone from a quiet floor.
struct BoardSelf {
    double refreshedSeconds = 0; // when the last refresh ended, Unix seconds
    double refreshSecondsSum = 0;
    std::uint64_t refreshes = 0;
    std::size_t stations = 0;
    std::size_t unreadable = 0;
};

// The board's own metrics, and those of its process the client libraries
// export (process_*, where the platform tells them).
std::string SelfMetricsText(const BoardSelf& self);
