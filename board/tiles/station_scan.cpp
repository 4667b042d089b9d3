// How far back a station's lines are read for its tile.
#include "board/tiles/station_scan.h"

#include "base/civil_time.h"

namespace {

// The lines below belong to an older batch: the errors listed of the one
// above have their reference, its first good line, or none.
void NextBatch(StationScan& scan) {
    scan.unresolved = 0;
}

} // namespace

StationScan StartStationScan(std::int64_t now) {
    StationScan scan;
    scan.now = now;
    return scan;
}

void TakeLine(StationScan& scan, const LineRead& line) {
    if (line.kind == LogLineKind::Unreadable) {
        return;
    }
    if (const auto& seconds = line.seconds) {
        scan.chartCovered =
            scan.chartCovered || *seconds < scan.now - kChartHours * kSecondsPerHour;
        scan.windowCovered =
            scan.windowCovered || *seconds < scan.now - kErrorTableHours * kSecondsPerHour;
    }
    if (EdgeOf(line) == BatchEdge::Ends) {
        NextBatch(scan);
        return;
    }
    if (line.kind == LogLineKind::Accepted) {
        if (EdgeOf(line) == BatchEdge::Begins) { // the first line of its batch
            NextBatch(scan);
        }
        return;
    }
    const bool recent =
        line.seconds && *line.seconds >= scan.now - kErrorTableHours * kSecondsPerHour;
    if (recent && scan.errors < kErrorTableRows) {
        ++scan.errors;
        ++scan.unresolved;
    }
}

bool HasEnough(const StationScan& scan) {
    const bool errorsComplete = scan.errors >= kErrorTableRows;
    return scan.unresolved == 0 && (scan.windowCovered || errorsComplete) && scan.chartCovered;
}
