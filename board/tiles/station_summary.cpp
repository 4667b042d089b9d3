// The fold of a station's lines, oldest first, into its summary.
#include "board/tiles/station_summary.h"

#include "base/civil_time.h"
#include "eventlog/log_time.h"

#include <algorithm>
#include <iterator>

namespace {

TileState StateOf(bool closed, std::int64_t error, bool any, const std::u16string& last,
                  std::int64_t now, std::int64_t idleSeconds) {
    if (closed) {
        return TileState::Closed;
    }
    const auto lastSeconds = StampSeconds(last);
    if (error > 0) {
        return TileState::Error;
    }
    if (!any || (lastSeconds && now - *lastSeconds >= idleSeconds)) {
        return TileState::Idle;
    }
    return TileState::Running;
}

// Counts a good or error line in its hour; hours that no chart can show any
// more are let go.
void CountInHours(StationSummary& summary, const BoardLine& line) {
    const bool good = line.kind == LogLineKind::Accepted;
    if (!line.seconds || !(good || IsErrorKind(line.kind))) {
        return;
    }
    const std::int64_t hour = FloorDivide(*line.seconds, kSecondsPerHour);
    auto& hours = summary.hours;
    auto bucket =
        std::find_if(hours.rbegin(), hours.rend(), [hour](const auto& h) { return h[0] <= hour; });
    if (bucket == hours.rend() || (*bucket)[0] != hour) {
        bucket = std::make_reverse_iterator(hours.insert(bucket.base(), {hour, 0, 0}) + 1);
    }
    ++(*bucket)[good ? 1 : 2];
    const std::int64_t newest = hours.back()[0];
    hours.erase(hours.begin(), std::find_if(hours.begin(), hours.end(), [newest](const auto& h) {
                    return h[0] > newest - kChartHours;
                }));
}

void TakeNewerAccepted(StationSummary& summary, const BoardLine& line) {
    BatchFigures& batch = summary.batch;
    if (line.count == 1) { // the first line of a batch
        batch = BatchFigures{};
    }
    if (!batch.hasLines) {
        batch.started = line.stamp;
        batch.hasLines = true;
    }
    batch.good = line.count;
    batch.reference = line.scan;
    // Errors since the last accepted line are named by the nearest newer one.
    if (batch.errorsSinceAccepted > 0) {
        std::vector<ErrorEntry> errors = summary.errors.Rows();
        for (std::size_t i = 0; i < batch.errorsSinceAccepted && i < errors.size(); ++i) {
            errors[i].reference = line.scan;
        }
        summary.errors = ErrorTable(std::move(errors));
    }
    batch.errorsSinceAccepted = 0;
}

void TakeNewerError(StationSummary& summary, const std::string& station, const BoardLine& line) {
    BatchFigures& batch = summary.batch;
    if (!batch.hasLines) {
        batch.started = line.stamp;
        batch.hasLines = true;
    }
    batch.error = line.count;
    batch.lastErrorStamp = line.stamp;
    batch.lastErrorScan = line.scan;
    batch.lastErrorKind = line.kind;
    if (!line.seconds) {
        return; // a line without its time is in no table
    }
    std::vector<ErrorEntry> errors;
    errors.reserve(kErrorTableRows);
    errors.push_back({station, line.stamp, *line.seconds, batch.reference, line.scan, line.kind});
    const std::size_t older = std::min(summary.errors.size(), kErrorTableRows - 1);
    errors.insert(errors.end(), summary.errors.begin(), summary.errors.begin() + older);
    summary.errors = ErrorTable(std::move(errors));
    ++batch.errorsSinceAccepted;
}

// The errors of `table` since `oldest`: the table itself while all are.
ErrorTable ErrorsSince(const ErrorTable& table, std::int64_t oldest) {
    const auto recent = [oldest](const ErrorEntry& error) { return error.seconds >= oldest; };
    if (std::all_of(table.begin(), table.end(), recent)) {
        return table;
    }
    std::vector<ErrorEntry> errors;
    std::copy_if(table.begin(), table.end(), std::back_inserter(errors), recent);
    return ErrorTable(std::move(errors));
}

} // namespace

void TakeNewerLine(StationSummary& summary, const std::string& station, const BoardLine& line) {
    if (line.kind == LogLineKind::Unreadable) {
        return;
    }
    summary.any = true;
    summary.last = line.stamp;
    summary.closed = line.kind == LogLineKind::Exit;
    CountInHours(summary, line);
    switch (line.kind) {
    case LogLineKind::Exit:
        summary.closedBatch = summary.batch;
        [[fallthrough]];
    case LogLineKind::Reset:
        summary.batch = BatchFigures{};
        summary.batch.started = line.stamp; // a batch with no scan yet
        break;
    case LogLineKind::Accepted:
        TakeNewerAccepted(summary, line);
        break;
    default:
        TakeNewerError(summary, station, line);
        break;
    }
}

Tile SummaryTile(const StationSummary& summary, std::string station, std::int64_t now,
                 std::int64_t idleSeconds) {
    Tile tile;
    tile.station = std::move(station);
    const BatchFigures& batch = summary.closed ? summary.closedBatch : summary.batch;
    tile.reference = batch.reference;
    tile.good = batch.good;
    tile.error = batch.error;
    tile.batchStarted = batch.started;
    tile.last = summary.last;
    tile.lastErrorStamp = batch.lastErrorStamp;
    tile.lastErrorScan = batch.lastErrorScan;
    tile.lastErrorKind = batch.lastErrorKind;
    tile.firstChartHour = FirstChartHour(now);
    for (const auto& [hour, good, error] : summary.hours) {
        const std::int64_t index = hour - tile.firstChartHour;
        if (index >= 0 && index < kChartHours) {
            tile.goodPerHour[static_cast<std::size_t>(index)] = good;
            tile.errorPerHour[static_cast<std::size_t>(index)] = error;
        }
    }
    tile.errors = ErrorsSince(summary.errors, now - kErrorTableHours * kSecondsPerHour);
    tile.state = StateOf(summary.closed, tile.error, summary.any, tile.last, now, idleSeconds);
    return tile;
}
