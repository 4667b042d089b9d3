// The floor's figures in the Prometheus text format (0.0.4), for
// monitoring, and what the board says of itself. Whatever a reader typed
// stays text, escaped as the format says.
#pragma once

#include "board/tiles/tile.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A station's name, its tile and the lines its log gained since the
// program started.
struct StationFigures {
    const std::string& station;
    const Tile& tile;
    std::array<std::uint64_t, kCountedKinds> gained{};
};

// Text for a Prometheus label value, quotes included.
std::string LabelText(std::string_view utf8);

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
    // With a web configuration file: whether its last reading was taken
    // (false while the board serves under an older one).
    std::optional<bool> webConfigTaken;
    // With a history store: how far it is behind the logs.
    struct History {
        double behindSeconds = 0; // since the oldest change not yet taken; 0: none
        std::size_t waiting = 0;  // stations whose changes wait
        bool lastUpdateKept = true;
    };
    std::optional<History> history;
};

// The board's own metrics, and those of its process the client libraries
// export (process_*, where the platform tells them).
std::string SelfMetricsText(const BoardSelf& self);
