// The floor board's view of a station: a tile, with the figures its window
// shows for the current batch, its state, its good and error lines per hour
// and its newest errors; and the lines the board takes, by kind.
#pragma once

#include "batches/batch_rule.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr int kChartHours = 12;
inline constexpr int kErrorTableHours = 24;
inline constexpr std::size_t kErrorTableRows = 20;

// A station's log that more than one window writes has a state of its own:
// its lines cannot be told apart into batches.
enum class TileState { Unreadable, Shared, Closed, Error, Idle, Running };
const char* TileStateName(TileState state);

struct ErrorEntry {
    LineTime time;            // a time: no table lists an error line without one
    std::u16string reference; // of the batch the error happened in
    std::u16string scan;
    LogLineKind kind = LogLineKind::Mismatch;

    bool operator==(const ErrorEntry&) const = default;
};

// A station's newest errors, newest first, never changed once made: a change
// makes another table. A floor of 1,000 stations holds 20,000 errors, and
// each tile is held by the station's summary, its reader and the board: the
// copies share one table in place of holding three.
class ErrorTable {
  public:
    ErrorTable() = default;
    ErrorTable(std::vector<ErrorEntry> rows);
    ErrorTable(std::initializer_list<ErrorEntry> rows);

    const std::vector<ErrorEntry>& Rows() const { return rows_ ? *rows_ : kNone; }
    std::size_t size() const { return Rows().size(); }
    bool empty() const { return Rows().empty(); }
    auto begin() const { return Rows().begin(); }
    auto end() const { return Rows().end(); }
    const ErrorEntry& operator[](std::size_t i) const { return Rows()[i]; }
    bool operator==(const ErrorTable& other) const {
        return rows_ == other.rows_ || Rows() == other.Rows();
    }

  private:
    static const std::vector<ErrorEntry> kNone;
    std::shared_ptr<const std::vector<ErrorEntry>> rows_;
};

// A station's figures, as its reader made them: the station's name is no
// part of them, as a name is known to be unique across the floor only once
// every FLOOR is listed; the views give it.
struct Tile {
    TileState state = TileState::Running;
    // Why it is unreadable, and since when (local seconds) once it was shown
    // before: what failed is data here, made text only in the views.
    std::string why;
    std::optional<std::int64_t> awaySince;
    std::u16string reference; // the current batch's, as its window shows it
    std::int64_t good = 0;    // the count on its newest good line
    std::int64_t error = 0;   // the number on its newest error line
    LineTime batchStarted;
    LineTime last;                   // the newest line's time
    BatchError lastError;            // while error > 0
    std::int64_t firstChartHour = 0; // the hour of the chart's first bars, on the seconds' scale
    std::array<std::int64_t, kChartHours> goodPerHour{}; // oldest hour first
    std::array<std::int64_t, kChartHours> errorPerHour{};
    ErrorTable errors; // newest first: of the last 24 hours, at most 20
    bool old = false;  // the figures are those of the last read that worked

    bool operator==(const Tile&) const = default;
};

// The tile of a station that cannot be read for `why`: unreadable, with
// no figures.
Tile UnreadableTile(std::string why);
// The tile of a station shown before that cannot be read now: `last`, its
// tile when it was last shown, with its figures marked old, unreadable for
// `why` since `since`.
Tile AwayTile(Tile last, std::string why, std::int64_t since);

// True for a mismatch and a double read.
bool IsErrorKind(LogLineKind kind);
// The hour of a chart's first bars at `now`, on the seconds' scale.
std::int64_t FirstChartHour(std::int64_t now);

// Lines by kind, as the metrics count them.
enum class CountedKind { Good, Mismatch, DoubleRead, Reset, Exit };
inline constexpr std::size_t kCountedKinds = 5;
const char* CountedKindName(CountedKind kind);
// An error line's kind in the same words: "mismatch" or "double_read".
const char* ErrorKindName(LogLineKind kind);

std::optional<CountedKind> CountedKindOf(LogLineKind kind);

// The first time after `now` at which a tile made at `now` would show
// otherwise, with no line changed: the chart moves on an hour, the oldest
// error listed leaves the table, or a running station becomes idle.
std::int64_t TileStaysUntil(const Tile& tile, std::int64_t now, std::int64_t idleSeconds);
