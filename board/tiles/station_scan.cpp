// The fold of a station's lines, newest first, into its tile.
#include "board/tiles/station_scan.h"

#include "base/civil_time.h"
#include "eventlog/log_time.h"

namespace {

void CountInChart(Tile& tile, std::int64_t now, const BoardLine& line) {
    if (!line.seconds) {
        return;
    }
    const std::int64_t index = FloorDivide(*line.seconds, kSecondsPerHour) -
                               (FloorDivide(now, kSecondsPerHour) - (kChartHours - 1));
    if (index < 0 || index >= kChartHours) {
        return;
    }
    const auto i = static_cast<std::size_t>(index);
    if (line.kind == LogLineKind::Accepted) {
        ++tile.goodPerHour[i];
    } else if (IsErrorKind(line.kind)) {
        ++tile.errorPerHour[i];
    }
}

// The lines below belong to an older batch.
void NextBatch(StationScan& scan) {
    scan.batchFound = true;
    ++scan.batch;
    scan.batchHasLines = false;
    scan.batchReferenced = false;
    scan.batchReference.clear();
    scan.unresolved = 0; // a batch without an accepted line has no reference
}

void TakeAccepted(StationScan& scan, const BoardLine& line) {
    Tile& tile = scan.tile;
    if (scan.batch == 0 && tile.good == 0) {
        tile.good = line.count;
        tile.reference = line.scan;
    }
    if (!scan.batchReferenced) { // every accepted line of a batch is its reference
        for (std::size_t i = scan.errors.size() - scan.unresolved; i < scan.errors.size(); ++i) {
            scan.errors[i].reference = line.scan;
        }
        scan.unresolved = 0;
        scan.batchReferenced = true;
    }
    if (line.count == 1) { // the first line of its batch
        NextBatch(scan);
    }
}

void TakeError(StationScan& scan, const BoardLine& line, const std::u16string& reference) {
    Tile& tile = scan.tile;
    if (scan.batch == 0 && tile.error == 0) {
        tile.error = line.count;
        tile.lastErrorStamp = line.stamp;
        tile.lastErrorScan = line.scan;
        tile.lastErrorKind = line.kind;
    }
    const bool recent =
        line.seconds && *line.seconds >= scan.now - kErrorTableHours * kSecondsPerHour;
    if (recent && scan.errors.size() < kErrorTableRows) {
        scan.errors.push_back(
            {tile.station, line.stamp, *line.seconds, reference, line.scan, line.kind});
        scan.unresolved += scan.batchReferenced ? 0 : 1;
    }
}

} // namespace

StationScan StartStationScan(std::string station, std::int64_t now) {
    StationScan scan;
    scan.now = now;
    scan.tile.station = std::move(station);
    scan.tile.firstChartHour = FirstChartHour(now);
    return scan;
}

// Newest first: the current batch is the one of the newest scan line; a
// newest exit line closes it, a newest reset line leaves it empty.
void TakeLine(StationScan& scan, const BoardLine& line) {
    if (line.kind == LogLineKind::Unreadable) {
        return;
    }
    Tile& tile = scan.tile;
    if (line.seconds) {
        scan.chartCovered =
            scan.chartCovered || *line.seconds < scan.now - kChartHours * kSecondsPerHour;
        scan.windowCovered =
            scan.windowCovered || *line.seconds < scan.now - kErrorTableHours * kSecondsPerHour;
    }
    const bool newest = !scan.any;
    scan.any = true;
    if (newest) {
        tile.last = line.stamp;
        if (line.kind == LogLineKind::Exit) {
            tile.state = TileState::Closed;
            return;
        }
    }
    CountInChart(tile, scan.now, line);
    if (line.kind == LogLineKind::Reset || line.kind == LogLineKind::Exit) {
        if (scan.batch == 0 && !scan.batchHasLines) {
            tile.batchStarted = line.stamp; // a batch with no scan yet
        }
        NextBatch(scan);
        return;
    }
    if (scan.batch == 0) {
        tile.batchStarted = line.stamp; // the oldest line of the batch so far
    }
    scan.batchHasLines = true;
    if (line.kind == LogLineKind::Accepted) {
        scan.batchReference = line.scan;
        TakeAccepted(scan, line);
    } else {
        TakeError(scan, line, scan.batchReferenced ? scan.batchReference : std::u16string());
    }
}

bool HasEnough(const StationScan& scan) {
    const bool errorsComplete = scan.errors.size() >= kErrorTableRows;
    return scan.batchFound && scan.unresolved == 0 && (scan.windowCovered || errorsComplete) &&
           scan.chartCovered;
}

Tile FinishTile(const StationScan& scan, std::int64_t idleSeconds) {
    Tile tile = scan.tile;
    tile.errors = ErrorTable(scan.errors);
    if (tile.state == TileState::Closed) {
        return tile;
    }
    const auto last = StampSeconds(tile.last);
    if (tile.error > 0) {
        tile.state = TileState::Error;
    } else if (!scan.any || (last && scan.now - *last >= idleSeconds)) {
        tile.state = TileState::Idle;
    } else {
        tile.state = TileState::Running;
    }
    return tile;
}
