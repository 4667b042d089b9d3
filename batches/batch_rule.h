// The batch rule: from a station's lines, where a batch begins and ends,
// what it counted, how it ended, and whether one window could have written
// it. Every output takes its batches from here: the CSV and the workbook,
// the board's tiles, the searches and the totals.
//
// A batch runs from its first line to a Reset or an exit line, or to a
// restart: the good count begins again at 1 with no end line between, so
// the program stopped without one. One window writes a batch whose first
// scan is good and counts 1, whose good lines all hold its reference, and
// whose counts each go up by one. Lines can be missing only where a file of
// the station's history begins (an archive deleted by hand, or the oldest
// kept), and there a batch may begin anywhere. A batch that breaks this
// cannot come from one window: the log is shared by several, and its lines
// carry no window. Such batches, and the batch just before one (what ended
// it, a Reset, an exit or a second window's first line, which looks like a
// restart, may be the other window's), are no batches of the report: they
// make a shared stretch, told as such, never rows made up of two windows'
// lines. A batch is told once the batch after it is known.
//
// Fed oldest first it streams: only the current batch, the one before it
// and the shared stretch under way are held, whatever the log's size. Fed
// newest first (NewestBatchSearch), it reads only until it knows the
// current batch. What it decides of a batch depends on that batch's lines
// and on whether a file began before its first line, so both ways give the
// same current batch.
#pragma once

#include "batches/station_line.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

enum class BatchEnd { Reset, Exit, Restart, Open };
const char* BatchEndName(BatchEnd end);

// Where a line stands to the edges of batches, the one statement of them:
// a Reset or an exit line ends the batch it is in; a good line counting 1
// begins one, as the first scan of a batch is always good and counts 1.
enum class BatchEdge { Within, Ends, Begins };
BatchEdge EdgeOf(const LineRead& line);

// A batch's newest error line, as the window's Error row last showed it.
struct BatchError {
    LineTime time;
    std::u16string scan;
    LogLineKind kind = LogLineKind::Mismatch;

    bool operator==(const BatchError&) const = default;
};

struct Batch {
    std::uint64_t number = 0; // 1, 2, ... within the station, oldest first
    std::uint64_t serial = 0; // of every batch the rule began, shared ones too
    LineTime started;         // its first scan line's; its end line's when it has none
    LineTime ended;           // its end line's; empty when there is none
    BatchEnd endedBy = BatchEnd::Open;
    std::u16string reference; // the scan of its first good line
    // Its lines of each kind, as read.
    std::int64_t good = 0;
    std::int64_t mismatch = 0;
    std::int64_t doubleRead = 0;
    // The counts its newest lines carry, as the window showed them: more
    // than the lines read where older lines are missing.
    std::int64_t goodCount = 0;
    std::int64_t errorCount = 0;
    BatchError lastError; // while errorCount > 0
    LineAt referenceAt;   // where its reference's line is
    LineAt lastErrorAt;
};

// Lines of consecutive batches that cannot come from one window.
struct SharedStretch {
    LineTime from; // its oldest line's time
    LineTime to;   // its newest line's
    std::uint64_t lines = 0;
    std::uint64_t firstSerial = 0; // the batches it took in
    std::uint64_t lastSerial = 0;
    LineAt at; // where its oldest line is
};

struct StationTotals {
    std::uint64_t batches = 0;
    std::int64_t good = 0;
    std::int64_t mismatch = 0;
    std::int64_t doubleRead = 0;
    std::uint64_t restarts = 0;
    std::uint64_t unreadable = 0;
    std::uint64_t sharedLines = 0; // in shared stretches, in no batch
    std::uint64_t sharedStretches = 0;
};

// What the rule tells as batches and stretches end, oldest first. Either
// may be empty.
struct BatchOutput {
    std::function<void(const Batch&)> batch;
    std::function<void(const SharedStretch&)> shared;
};

// The batch a line went into, as the rule took it: for an end line, the
// batch it ended. `reference` is that batch's so far (empty while it has no
// good line), valid until the next line is taken.
struct TakenInto {
    std::uint64_t serial = 0;
    std::u16string_view reference;
};

// The batch a line continues, as far as it is taken.
struct OpenBatch {
    Batch batch;
    bool hasLines = false; // a scan line was taken
    LineTime begun;        // the end line just before it, if one began it
    bool oneWindow = true; // its lines can come from one window
    bool byRestart = false;
    std::uint64_t lines = 0; // its lines, end line included
    LineTime newest;         // its newest line's time
    LineAt firstAt;
};

class BatchRule {
  public:
    // A batch that ended, told once the next is known.
    struct Held {
        Batch batch;
        std::uint64_t lines = 0;
        LineAt firstAt;
    };
    // What the rule holds between two lines, whole: kept, the rule goes on
    // later where it stopped, as a store that takes a station's new lines
    // does.
    struct State {
        OpenBatch open;
        std::optional<Held> held;            // ended; told once the next is known
        std::optional<SharedStretch> shared; // under way
        std::optional<OpenBatch> closed;
        StationTotals totals;
        std::uint64_t serials = 0;
        // A file began after the batch's last end line: its lines before may
        // be missing, and its counts may begin anywhere.
        bool goodMayJump = false;
        bool errorMayJump = false;
        std::u16string ended; // the reference of the batch the last end line ended
    };

    BatchRule();
    explicit BatchRule(State state) : s_(std::move(state)) {}

    // Takes the station's next line, oldest first, which is `at`, or the
    // mark of a file's start; the batch it went into.
    TakenInto Take(const LineRead& line, LineAt at, const BatchOutput& out);
    // Every line is taken: a batch still running ends as Open.
    void Finish(const BatchOutput& out);

    // The batch the next line continues.
    const OpenBatch& Current() const { return s_.open; }
    // The batch the newest exit line ended, as it was then.
    const std::optional<OpenBatch>& LastClosed() const { return s_.closed; }
    const StationTotals& Totals() const { return s_.totals; }
    const State& Saved() const { return s_; }

  private:
    void MarkFileStart();
    void TakeGood(const LineRead& line, LineAt at);
    void TakeError(const LineRead& line, LineAt at);
    void Begin(const LineRead& line, LineAt at);
    void Conflict();
    void End(BatchEnd end, const LineTime& endTime, const BatchOutput& out);
    void Emit(Batch& batch, const BatchOutput& out);
    void FlushShared(const BatchOutput& out);
    void FlushHeld(const BatchOutput& out);
    void NewBatch();

    State s_;
};

// The rule fed newest first: takes lines until they reach back to the
// start of the current batch, the one the newest line belongs to or, when
// that is an exit line, the one it ended. The lines taken, given to a
// BatchRule oldest first, leave it with the current batch that all of the
// station's lines give. A file's start is taken, as a mark, once the file
// is read to it.
class NewestBatchSearch {
  public:
    void TakeNewer(const LineRead& line);
    bool Found() const { return found_; }

  private:
    bool any_ = false; // a line was taken
    bool found_ = false;
};
