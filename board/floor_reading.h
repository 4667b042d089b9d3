// Reading a floor for the board. Each FLOOR given is listed, and each of its
// parts (a log file given, the FLOOR folder's own files, each subfolder with
// what lies below it) is read, by the board's readers, never by the caller:
// a station's share that hangs, crawls or fails holds up nothing but its own
// tiles, and a refresh waits for the reads only until its deadline.
//
// A station once found is kept while the program runs. While its part does
// not answer, fails, or is gone, it shows its last figures, marked old, as
// unreadable with the reason and since when; it comes back by itself, and
// the lines its log gained meanwhile are counted then, once.
#pragma once

#include "board/tiles/station_cache.h"
#include "floor/messages.h"
#include "floor/stations.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A station as the last refresh left it, known by its key.
struct FloorStation {
    Station station;
    Tile tile;
    std::uint64_t tileVersion = 0;                     // another whenever the tile changes
    std::array<std::uint64_t, kCountedKinds> gained{}; // since it was first read
    std::uint64_t unitsRead = 0;                       // by its last read, for the benchmark
};

struct FloorTiming {
    // How long a refresh waits for its reads; a read still running then
    // shows at a later refresh.
    std::chrono::milliseconds wait{0};
    // How long a read may run before its stations count as not answering.
    std::chrono::milliseconds answer{0};
};

// The timing of a board refreshed every `everySeconds` (0: once).
FloorTiming FloorTimingFor(int everySeconds);

class FloorReader {
  public:
    FloorReader(std::vector<std::filesystem::path> paths, std::int64_t idleSeconds,
                FloorTiming timing);
    ~FloorReader();
    FloorReader(const FloorReader&) = delete;
    FloorReader& operator=(const FloorReader&) = delete;

    // Brings the floor up to date at `now` (local seconds): starts a read of
    // each part not being read yet, and takes what the reads brought back
    // by the wait's end, or by `stopRequested`. False when something could
    // not be read; what, goes to `messages`.
    bool Read(std::int64_t now, const std::function<bool()>& stopRequested, Messages& messages);

    // The stations, FLOOR by FLOOR in the order given, each FLOOR's in the
    // order found, depth first; their names are those found, not yet made
    // unique across the floor.
    const std::vector<const FloorStation*>& Stations() const;

    struct State;

  private:
    std::unique_ptr<State> state_;
};
