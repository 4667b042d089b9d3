// The floor board's view of a station: the figures its window shows for the
// current batch, its state, its good and error lines per hour, and its
// newest errors. A station is first read from the start of its log (newest
// line first) only as far back as these need; what they come to is kept as
// a summary, small whatever the log, which each refresh brings up to date
// with only the lines the log gained since the last one.
#pragma once

#include "eventlog/log_format.h"
#include "eventlog/log_view.h"
#include "eventlog/log_time.h"
#include "floor/stations.h"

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

// One line taken by the board.
struct BoardLine {
    LogLineKind kind = LogLineKind::Unreadable;
    std::int64_t count = 0;
    std::u16string scan;
    std::u16string stamp;
    std::optional<std::int64_t> seconds;
};

BoardLine MakeBoardLine(std::u16string_view text);

enum class TileState { Unreadable, Closed, Error, Idle, Running };
const char* TileStateName(TileState state);

struct ErrorEntry {
    std::string station;
    std::u16string stamp;
    std::int64_t seconds = 0;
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

struct Tile {
    std::string station;
    TileState state = TileState::Running;
    std::string reason;       // why it is unreadable
    std::u16string reference; // the scan of the current batch's newest accepted line
    std::int64_t good = 0;    // the count on that line
    std::int64_t error = 0;   // the number on the batch's newest error line
    std::u16string batchStarted;
    std::u16string last; // the newest line's time
    std::u16string lastErrorStamp;
    std::u16string lastErrorScan;
    LogLineKind lastErrorKind = LogLineKind::Mismatch;
    std::int64_t firstChartHour = 0; // the hour of the chart's first bars, on the seconds' scale
    std::array<std::int64_t, kChartHours> goodPerHour{}; // oldest hour first
    std::array<std::int64_t, kChartHours> errorPerHour{};
    ErrorTable errors; // newest first: of the last 24 hours, at most 20
    bool old = false;  // the figures are those of the last read that worked

    bool operator==(const Tile&) const = default;
};

// The tile of a station that cannot be read now: `last`, its tile when it
// was last shown, with its figures marked old, unreadable for `reason`.
Tile AwayTile(Tile last, std::string reason);
// Gives the tile, and the errors it lists, the station's name.
void NameTile(Tile& tile, const std::string& station);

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

// Lines by kind, as the metrics count them.
enum class CountedKind { Good, Mismatch, DoubleRead, Reset, Exit };
inline constexpr std::size_t kCountedKinds = 5;
const char* CountedKindName(CountedKind kind);
// An error line's kind in the same words: "mismatch" or "double_read".
const char* ErrorKindName(LogLineKind kind);

// What a refresh remembers of a station's log, so that the next one reads
// only the lines put before it since.
struct StationCache {
    std::int64_t logUnits = -1; // the size of the log last read, in code units
    std::size_t headUnits = 0;  // how many of its first units the hash is of
    std::uint64_t headHash = 0;
    StationSummary summary;         // of its lines and the archives', as far as needed
    std::vector<BoardLine> waiting; // beside the log, newest first, as last read
    // The files as they were before the last read, when that look was
    // settled, and the archives then: while both are the same, nothing of
    // the station changed and nothing is read.
    std::optional<LogFilesLook> settledLook;
    std::vector<std::filesystem::path> archives;
    // The station's folder then, settled: while it looks the same, no file
    // came or went, and only the files that were there are looked at.
    std::optional<PathStatus> folder;
    std::uint64_t unitsRead = 0; // by the last refresh, for the benchmark and the tests
    // Lines the log gained since the station was first read, by kind.
    std::array<std::uint64_t, kCountedKinds> gained{};
    // The times over which the tile last made from it stays the same while
    // no line changes, [tileMade, tileUntil); empty when none was made since.
    std::int64_t tileMade = 0;
    std::int64_t tileUntil = 0;
};

// The first time after `now` at which a tile made at `now` would show
// otherwise, with no line changed: the chart moves on an hour, the oldest
// error listed leaves the table, or a running station becomes idle.
std::int64_t TileStaysUntil(const Tile& tile, std::int64_t now, std::int64_t idleSeconds);

// The tile of what the cache holds, at `now`.
Tile CachedTile(const StationCache& cache, const std::string& station, std::int64_t now,
                std::int64_t idleSeconds);

// Brings the cache up to date with the station's files. Its tile at `now`,
// or nothing when that is the tile last made from the cache: on a quiet
// floor most refreshes make no tile at all.
std::optional<Tile> RefreshStation(StationCache& cache, const Station& station, std::int64_t now,
                                   std::int64_t idleSeconds);
