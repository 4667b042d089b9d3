// A station read from the start of its log, newest line first, only as far
// back as a tile needs: the fold that makes its tile from those lines.
#pragma once

#include "board/tiles/tile.h"

#include <cstdint>
#include <string>
#include <vector>

// Takes a station's lines newest first and tells when it has enough.
struct StationScan {
    std::int64_t now = 0;
    Tile tile;
    bool any = false;        // a readable line was taken
    bool batchFound = false; // the current batch's first line or the boundary before it
    std::size_t batch = 0;   // the batch the next line belongs to, 0 = the current one
    bool batchHasLines = false;
    bool batchReferenced = false;   // an accepted line of this batch was seen
    std::u16string batchReference;  // its scan
    std::vector<ErrorEntry> errors; // the tile's, as they are found
    std::size_t unresolved = 0;     // errors of this batch waiting for its reference
    bool chartCovered = false;      // a line older than the chart was taken
    bool windowCovered = false;     // a line older than the error table too
};

StationScan StartStationScan(std::string station, std::int64_t now);
void TakeLine(StationScan& scan, const BoardLine& line);
// True once older lines could change nothing the board shows.
bool HasEnough(const StationScan& scan);
// The tile, with its state; `idleSeconds` without a line make a station idle.
Tile FinishTile(const StationScan& scan, std::int64_t idleSeconds);
