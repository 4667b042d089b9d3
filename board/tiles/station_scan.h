// How far back a tile needs a station's lines, read newest first from the
// start of its log, beyond the start of its current batch (which the
// station's reader reads back to): over the hours its chart shows, and over
// the errors its table lists, to the start of each one's batch, where the
// rule finds its reference.
#pragma once

#include "board/tiles/tile.h"

#include <cstdint>

// Takes a station's lines newest first and tells when it has enough.
struct StationScan {
    std::int64_t now = 0;
    std::size_t errors = 0;     // listed in the error table
    std::size_t unresolved = 0; // listed, of the batch being read, whose start is not read yet
    bool chartCovered = false;  // a line older than the chart was taken
    bool windowCovered = false; // a line older than the error table too
};

StationScan StartStationScan(std::int64_t now);
void TakeLine(StationScan& scan, const LineRead& line);
// True once older lines could change nothing the board shows.
bool HasEnough(const StationScan& scan);
