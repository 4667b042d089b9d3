// The one reader of a station's files: its archives, its log (or the journal
// that replaces it) and the lines waiting beside the log, in the order of
// its history, read either way: oldest first, as the report takes a whole
// history, or newest first, as the board reads back only as far as it
// needs. Each line is parsed once, where it is read; a mark goes where
// lines may be missing: where a file of the history begins (an archive, the
// log) and where a torn waiting line was left out. Every other reader of a
// station reads it through this one.
#pragma once

#include "batches/batch_rule.h"
#include "batches/station_line.h"
#include "eventlog/contract/log_parts.h"
#include "floor/stations.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A file of the station as it was read, oldest line first.
struct StationFile {
    std::string name;
    bool newestFirst = true; // its newest line first (an archive, the log)
    std::uint64_t lines = 0;
};

// What a read took of the newest-first files of a station's history (its
// archives and its log), to take only what comes after it next time. A
// file is known again by what it keeps: its last units, and the first of
// those taken, as a newest-first file grows at its start, where its head
// changes with every line.
struct TakenFile {
    std::int64_t units = 0;  // taken from its end: the whole file, once taken
    std::uint64_t lines = 0; // in those units
    std::int64_t tailUnits = 0;
    std::uint64_t tailHash = 0; // of its last units
    std::int64_t boundaryUnits = 0;
    std::uint64_t boundaryHash = 0; // of the first units taken
    bool oddByte = false;           // it ended in half a code unit
};
struct TakenHistory {
    std::vector<TakenFile> archives; // oldest first, each whole
    std::optional<TakenFile> log;    // the log, or the journal that replaces it
};

// How a read since a checkpoint went.
enum class SinceRead {
    Read,      // what came after it is read
    Changed,   // the history is not the checkpoint's and more: nothing was read
    Unreadable // a file could not be read (Problems() says which)
};

// Each line as it is read, or a mark (no `text`, `at` empty); `text` is the
// line as the file holds it, for a message about it. It lasts until the next.
using LineTake = std::function<void(const LineRead& line, LineAt at, std::u16string_view text)>;
// The same, newest first: false when older lines are not needed.
using NewerLineTake = std::function<bool(const LineRead& line)>;

class StationReader {
  public:
    StationReader(const Station& station, LineSeconds seconds);

    // Every line of the station, oldest first: the archives from the oldest,
    // the log, then the lines waiting beside it. False when a file could not
    // be read whole (Problems() says which and why).
    bool ReadOldestFirst(const LineTake& take);

    // Only what the station's history gained since `since`: the lines of its
    // archives and its log that `since` does not hold, oldest first, to
    // `settled`; then every line waiting beside the log, to `waiting`, read
    // anew each time, as a fold moves them into the log. `now` is what has
    // been taken then. An archive gone or changed, or a log that does not
    // hold what was taken of it (one replaced by an older copy), is Changed
    // before any line is read.
    SinceRead ReadSince(const TakenHistory& since, TakenHistory& now, const LineTake& settled,
                        const LineTake& waiting);

    // Opens the log's parts together, as one moment of the station, for the
    // newest-first reads below.
    bool OpenLog();
    // The lines waiting beside the log, newest first.
    bool ReadWaitingNewestFirst(const NewerLineTake& take);
    // The log as opened; none where there is none.
    FileLines* Log();
    // Code units the newest-first reads took.
    std::uint64_t UnitsRead() const { return unitsRead_; }

    const std::vector<StationFile>& Files() const { return files_; }
    // Each file that could not be read, and why.
    const std::vector<std::string>& Problems() const { return problems_; }
    // A file ended in half a code unit, which is no line.
    bool OddByte() const { return oddByte_; }
    // Waiting lines a power cut tore, and a line cut short at their end.
    std::uint64_t TornLines() const { return tornLines_; }

    // The board's way: the log's lines from its start, then the archives',
    // back to the start of the current batch and on while `more` wants older
    // ones; then those lines, oldest first, through `rule`, each with the
    // batch it went into to `take`.
    using RuledLineTake = std::function<void(const StationLine& line, const TakenInto& batch)>;
    bool ReadCurrentBatches(const NewerLineTake& more, BatchRule& rule, const RuledLineTake& take);
    // Only what the log gained at its start (its first `units` code units),
    // oldest first, through `rule` to `take`.
    bool ReadGainedLines(std::int64_t units, BatchRule& rule, const RuledLineTake& take);

  private:
    // The log's lines from its start, then the archives' from the newest,
    // until `take` has enough; a file read to its start ends in its mark.
    bool ReadHistoryNewestFirst(const NewerLineTake& take);
    // Only what the log gained at its start: its first `units` code units.
    bool ReadLogStartNewestFirst(std::int64_t units, const NewerLineTake& take);
    // Reads one open file oldest first, from its mark on.
    void ReadFileOldestFirst(FileLines& file, const std::string& name, bool newestFirst,
                             const LineTake& take);
    // Reads one open file newest first, its mark last; false once `take`
    // has enough.
    bool ReadFileNewestFirst(FileLines& file, const std::string& name, bool newestFirst,
                             const NewerLineTake& take);
    void Problem(std::string what);
    // A file known again, or read for the first time, since a checkpoint.
    struct SinceFile;
    bool PlanSince(const TakenHistory& since, std::vector<SinceFile>& plan);
    void ReadGainedOldestFirst(SinceFile& file, const LineTake& take);

    const Station& station_;
    LineSeconds seconds_;
    std::vector<LogPartLines> parts_; // the log's, newest part first
    bool logOpen_ = false;
    std::vector<StationFile> files_;
    std::vector<std::string> problems_;
    bool oddByte_ = false;
    std::uint64_t tornLines_ = 0;
    std::uint64_t unitsRead_ = 0;
};
