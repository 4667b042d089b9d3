// Tiles and the lines they are made of.
#include "board/tiles/tile.h"

#include <algorithm>

// The one shared empty vector that Rows() returns while rows_ is null, so a table without rows
// needs no allocation of its own.
const std::vector<ErrorEntry> ErrorTable::kNone;

// An empty vector leaves rows_ null, so a table made from no rows equals a default-made one by
// pointer; otherwise the rows move into one immutable vector that every copy of the table shares.
ErrorTable::ErrorTable(std::vector<ErrorEntry> rows)
    : rows_(rows.empty() ? nullptr
                         : std::make_shared<const std::vector<ErrorEntry>>(std::move(rows))) {}

ErrorTable::ErrorTable(std::initializer_list<ErrorEntry> rows)
    : ErrorTable(std::vector<ErrorEntry>(rows)) {}

const char* TileStateName(TileState state) {
    switch (state) {
    case TileState::Unreadable:
        return "unreadable";
    case TileState::Shared:
        return "shared";
    case TileState::Closed:
        return "closed";
    case TileState::Error:
        return "error";
    case TileState::Idle:
        return "idle";
    case TileState::Running:
        return "running";
    }
    return "";
}

bool IsErrorKind(LogLineKind kind) {
    return kind == LogLineKind::Mismatch || kind == LogLineKind::DoubleRead;
}

// Example: with now in hour 14 of the seconds' scale and 12 chart hours, this gives 14 - 11 = 3,
// so the bars cover hours 3 through 14 with the current hour last.
std::int64_t FirstChartHour(std::int64_t now) {
    return FloorDivide(now, kSecondsPerHour) - (kChartHours - 1);
}

Tile UnreadableTile(std::string why) {
    Tile tile;
    tile.state = TileState::Unreadable;
    tile.why = std::move(why);
    return tile;
}

// The figures of last are kept as they were; old becomes true once the tile has shown anything (a
// last-line text or a nonzero count), and a tile already marked old stays so.
Tile AwayTile(Tile last, std::string why, std::int64_t since) {
    last.state = TileState::Unreadable;
    last.why = std::move(why);
    last.awaySince = since;
    last.old = last.old || !last.last.text.empty() || last.good != 0 || last.error != 0;
    return last;
}

const char* CountedKindName(CountedKind kind) {
    switch (kind) {
    case CountedKind::Good:
        return "good";
    case CountedKind::Mismatch:
        return "mismatch";
    case CountedKind::DoubleRead:
        return "double_read";
    case CountedKind::Reset:
        return "reset";
    case CountedKind::Exit:
        return "exit";
    }
    return "";
}

// Any kind other than DoubleRead, a non-error kind included, comes out as mismatch.
const char* ErrorKindName(LogLineKind kind) {
    return CountedKindName(kind == LogLineKind::DoubleRead ? CountedKind::DoubleRead
                                                           : CountedKind::Mismatch);
}

// Unreadable lines have no counted kind; the per-kind counters in the metrics are indexed by
// CountedKind in the enumerators' order.
std::optional<CountedKind> CountedKindOf(LogLineKind kind) {
    switch (kind) {
    case LogLineKind::Accepted:
        return CountedKind::Good;
    case LogLineKind::Mismatch:
        return CountedKind::Mismatch;
    case LogLineKind::DoubleRead:
        return CountedKind::DoubleRead;
    case LogLineKind::Reset:
        return CountedKind::Reset;
    case LogLineKind::Exit:
        return CountedKind::Exit;
    case LogLineKind::Unreadable:
        break;
    }
    return std::nullopt;
}

// Starts at the next hour boundary, when the chart shifts: now in hour 14 gives the start of hour
// 15.
std::int64_t TileStaysUntil(const Tile& tile, std::int64_t now, std::int64_t idleSeconds) {
    std::int64_t until = (FloorDivide(now, kSecondsPerHour) + 1) * kSecondsPerHour;
    // ErrorsSince keeps an error while its time is at or after now minus the error table's span,
    // so an error at t leaves the tile at t plus that span plus one second; ListError lists no
    // error without a time.
    for (const ErrorEntry& error : tile.errors) {
        until = std::min(until, *error.time.seconds + kErrorTableHours * kSecondsPerHour + 1);
    }
    // Only a running tile can turn idle with no new line: StateOf calls it idle once now minus its
    // last time reaches idleSeconds.
    if (tile.state == TileState::Running && tile.last.seconds) {
        until = std::min(until, *tile.last.seconds + idleSeconds);
    }
    // Never earlier than now + 1, so a caller waiting for the returned time always moves forward,
    // even when an expiry computed above is already past.
    return std::max(until, now + 1);
}
