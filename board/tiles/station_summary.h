// What a station's lines come to, taken oldest first and kept small
// whatever the log: each refresh brings it up to date with only the lines
// the log gained since the last one.
#pragma once

#include "board/tiles/tile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The figures of one batch, as a tile shows them.
struct BatchFigures {
    bool hasLines = false;
    std::u16string started;   // its oldest line's time, or its boundary's while it has none
    std::u16string reference; // the scan of its newest accepted line
    std::int64_t good = 0;    // the count on that line
    std::int64_t error = 0;   // the number on its newest error line
    std::u16string lastErrorStamp;
    std::u16string lastErrorScan;
    LogLineKind lastErrorKind = LogLineKind::Mismatch;
    std::size_t errorsSinceAccepted = 0; // its newest errors, which a newer accepted line names
};

// What a station's lines come to, taken oldest first: a line taken is newer
// than every line taken before it. Small whatever the log's size.
struct StationSummary {
    bool any = false;                               // a readable line was taken
    std::u16string last;                            // the newest line's time
    bool closed = false;                            // the newest line is an exit line
    BatchFigures batch;                             // the batch the next line continues
    BatchFigures closedBatch;                       // the batch the newest exit line ended
    std::vector<std::array<std::int64_t, 3>> hours; // hour, good and error lines; oldest first
    ErrorTable errors;                              // newest first, at most kErrorTableRows
};

// Takes a line newer than all taken before.
void TakeNewerLine(StationSummary& summary, const std::string& station, const BoardLine& line);
// The tile of the summary at `now`; `idleSeconds` without a line make a
// station idle.
Tile SummaryTile(const StationSummary& summary, std::string station, std::int64_t now,
                 std::int64_t idleSeconds);
