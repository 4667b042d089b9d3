// What a refresh remembers of each station, and the refresh of one station
// from it: the files are looked at, and read only when they changed, and
// then only what the log gained.
#pragma once

#include "board/tiles/station_summary.h"
#include "eventlog/contract/log_view.h"
#include "floor/stations.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What a refresh remembers of a station's log, so that the next one reads
// only the lines put before it since.
struct StationCache {
    std::int64_t logUnits = -1; // the size of the log last read, in code units
    std::size_t headUnits = 0;  // how many of its first units the hash is of
    std::uint64_t headHash = 0;
    StationSummary summary;           // of its lines and the archives', as far as needed
    std::vector<StationLine> waiting; // beside the log, newest first, as last read
    // The files as they were before the last read, when that look was
    // settled, and the archives then: while both are the same, nothing of
    // the station changed and nothing is read.
    std::optional<LogFilesLook> settledLook;
    std::vector<std::filesystem::path> archives;
    // The station's folder then, settled: while it looks the same, no file
    // came or went, and only the files that were there are looked at.
    std::optional<PathStatus> folder;
    std::uint64_t unitsRead = 0; // by the last refresh, for the benchmark and the tests
    // Lines the log gained since the station was first read, by kind.
    std::array<std::uint64_t, kCountedKinds> gained{};
    // The times over which the tile last made from it stays the same while
    // no line changes, [tileMade, tileUntil); empty when none was made since.
    std::int64_t tileMade = 0;
    std::int64_t tileUntil = 0;
};

// The tile of what the cache holds, at `now`.
Tile CachedTile(const StationCache& cache, std::int64_t now, std::int64_t idleSeconds);

// Brings the cache up to date with the station's files. Its tile at `now`,
// or nothing when that is the tile last made from the cache: on a quiet
// floor most refreshes make no tile at all.
std::optional<Tile> RefreshStation(StationCache& cache, const Station& station, std::int64_t now,
                                   std::int64_t idleSeconds);
