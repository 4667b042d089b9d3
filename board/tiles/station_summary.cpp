// The fold of a station's lines, oldest first, into its summary: the batch
// rule's current batch, and what a tile shows beside it.
#include "board/tiles/station_summary.h"

#include "base/civil_time.h"

#include <algorithm>
#include <iterator>

namespace {

TileState StateOf(const OpenBatch& batch, bool closed, bool any, const LineTime& last,
                  std::int64_t now, std::int64_t idleSeconds) {
    if (!batch.oneWindow) {
        return TileState::Shared;
    }
    if (closed) {
        return TileState::Closed;
    }
    if (batch.batch.errorCount > 0) {
        return TileState::Error;
    }
    if (!any || (last.seconds && now - *last.seconds >= idleSeconds)) {
        return TileState::Idle;
    }
    return TileState::Running;
}

// Counts a good or error line in its hour; hours that no chart can show any
// more are let go.
void CountInHours(StationSummary& summary, const StationLine& line) {
    const bool good = line.kind == LogLineKind::Accepted;
    if (!line.time.seconds || !(good || IsErrorKind(line.kind))) {
        return;
    }
    const std::int64_t hour = FloorDivide(*line.time.seconds, kSecondsPerHour);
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

// An error line into the table, newest first, with its batch's reference.
void ListError(StationSummary& summary, const StationLine& line, std::u16string_view reference) {
    if (!line.time.seconds) {
        return; // a line without its time is in no table
    }
    std::vector<ErrorEntry> errors;
    errors.reserve(kErrorTableRows);
    errors.push_back({line.time, std::u16string(reference), line.scan, line.kind});
    const std::size_t older = std::min(summary.errors.size(), kErrorTableRows - 1);
    errors.insert(errors.end(), summary.errors.begin(), summary.errors.begin() + older);
    summary.errors = ErrorTable(std::move(errors));
    summary.errorsUnnamed += reference.empty() ? 1 : 0;
}

// The batch's reference, once it has one, names the errors listed before it.
void NameErrors(StationSummary& summary, std::u16string_view reference) {
    if (summary.errorsUnnamed == 0 || reference.empty()) {
        return;
    }
    std::vector<ErrorEntry> errors = summary.errors.Rows();
    for (std::size_t i = 0; i < summary.errorsUnnamed && i < errors.size(); ++i) {
        errors[i].reference = std::u16string(reference);
    }
    summary.errors = ErrorTable(std::move(errors));
    summary.errorsUnnamed = 0;
}

// The errors of `table` since `oldest`: the table itself while all are.
ErrorTable ErrorsSince(const ErrorTable& table, std::int64_t oldest) {
    const auto recent = [oldest](const ErrorEntry& error) { return *error.time.seconds >= oldest; };
    if (std::all_of(table.begin(), table.end(), recent)) {
        return table;
    }
    std::vector<ErrorEntry> errors;
    std::copy_if(table.begin(), table.end(), std::back_inserter(errors), recent);
    return ErrorTable(std::move(errors));
}

} // namespace

void TakeNewerLine(StationSummary& summary, const StationLine& line) {
    TakeRuledLine(summary, line, summary.batches.Take(line.View(), {}, {}));
}

void TakeRuledLine(StationSummary& summary, const StationLine& line, const TakenInto& batch) {
    if (line.fileStart || line.kind == LogLineKind::Unreadable) {
        return;
    }
    if (batch.serial != summary.batch) { // errors of an older batch stay as they are
        summary.batch = batch.serial;
        summary.errorsUnnamed = 0;
    }
    summary.any = true;
    summary.last = line.time;
    summary.closed = line.kind == LogLineKind::Exit;
    CountInHours(summary, line);
    NameErrors(summary, batch.reference);
    if (IsErrorKind(line.kind)) {
        ListError(summary, line, batch.reference);
    }
}

Tile SummaryTile(const StationSummary& summary, std::int64_t now, std::int64_t idleSeconds) {
    Tile tile;
    const OpenBatch& open = summary.closed && summary.batches.LastClosed()
                                ? *summary.batches.LastClosed()
                                : summary.batches.Current();
    // Lines of more than one window make no figures of a batch.
    if (open.oneWindow) {
        tile.reference = open.batch.reference;
        tile.good = open.batch.goodCount;
        tile.error = open.batch.errorCount;
        if (tile.error > 0) {
            tile.lastError = open.batch.lastError;
        }
    }
    tile.batchStarted = open.hasLines ? open.batch.started : open.begun;
    tile.last = summary.last;
    tile.firstChartHour = FirstChartHour(now);
    for (const auto& [hour, good, error] : summary.hours) {
        const std::int64_t index = hour - tile.firstChartHour;
        if (index >= 0 && index < kChartHours) {
            tile.goodPerHour[static_cast<std::size_t>(index)] = good;
            tile.errorPerHour[static_cast<std::size_t>(index)] = error;
        }
    }
    tile.errors = ErrorsSince(summary.errors, now - kErrorTableHours * kSecondsPerHour);
    tile.state = StateOf(open, summary.closed, summary.any, tile.last, now, idleSeconds);
    return tile;
}
