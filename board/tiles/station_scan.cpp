// How far back a station's lines are read for its tile.
#include "board/tiles/station_scan.h"

#include "base/civil_time.h"

namespace {

// The lines below belong to an older batch, which has no good line yet.
void NextBatch(StationScan& scan) {
    scan.batchReferenced = false;
    scan.unresolved = 0; // a batch without a good line has no reference
}

} // namespace

StationScan StartStationScan(std::int64_t now) {
    StationScan scan;
    scan.now = now;
    return scan;
}

void TakeLine(StationScan& scan, const StationLine& line) {
    if (line.kind == LogLineKind::Unreadable) {
        return;
    }
    scan.batch.TakeNewer(line.View());
    if (const auto& seconds = line.time.seconds) {
        scan.chartCovered =
            scan.chartCovered || *seconds < scan.now - kChartHours * kSecondsPerHour;
        scan.windowCovered =
            scan.windowCovered || *seconds < scan.now - kErrorTableHours * kSecondsPerHour;
    }
    switch (line.kind) {
    case LogLineKind::Reset:
    case LogLineKind::Exit:
        NextBatch(scan);
        return;
    case LogLineKind::Accepted:
        scan.unresolved = 0; // any good line of a batch holds its reference
        scan.batchReferenced = true;
        if (line.count == 1) { // the first line of its batch
            NextBatch(scan);
        }
        return;
    default:
        break;
    }
    const bool recent =
        line.time.seconds && *line.time.seconds >= scan.now - kErrorTableHours * kSecondsPerHour;
    if (recent && scan.errors < kErrorTableRows) {
        ++scan.errors;
        scan.unresolved += scan.batchReferenced ? 0 : 1;
    }
}

bool HasEnough(const StationScan& scan) {
    const bool errorsComplete = scan.errors >= kErrorTableRows;
    return scan.batch.Found() && scan.unresolved == 0 && (scan.windowCovered || errorsComplete) &&
           scan.chartCovered;
}
