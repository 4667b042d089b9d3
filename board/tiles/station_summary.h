// What a station's lines come to, taken oldest first and kept small
// whatever the log: each refresh brings it up to date with only the lines
// the log gained since the last one.
#pragma once

#include "board/tiles/tile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// What a station's lines come to, taken oldest first: a line taken is newer
// than every line taken before it. Small whatever the log's size.
struct StationSummary {
    bool any = false;    // a readable line was taken
    LineTime last;       // the newest line's time
    bool closed = false; // the newest line is an exit line
    BatchRule batches;   // the current batch, and the one the newest exit line ended
    std::vector<std::array<std::int64_t, 3>> hours; // hour, good and error lines; oldest first
    ErrorTable errors;                              // newest first, at most kErrorTableRows
    // An error listed carries its batch's reference as the rule knows it.
    // Before the batch's first good line (its lines before were in a file
    // lost) it has none yet; these newest errors of the batch get it once it
    // comes.
    std::uint64_t batch = 0;       // the serial of the batch the newest line went into
    std::size_t errorsUnnamed = 0; // the newest errors listed, of that batch, without it
};

// Takes a line newer than all taken before.
void TakeNewerLine(StationSummary& summary, const StationLine& line);
// The same for a line the summary's rule took already, into `batch`.
void TakeRuledLine(StationSummary& summary, const StationLine& line, const TakenInto& batch);
// The tile of the summary at `now`; `idleSeconds` without a line make a
// station idle.
Tile SummaryTile(const StationSummary& summary, std::int64_t now, std::int64_t idleSeconds);
