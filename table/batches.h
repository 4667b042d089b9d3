// Lines of one station, oldest first, grouped into batches as the program
// made them: a batch runs from its first line to a Reset or an exit line,
// or to a restart (the counters begin again at 1 with no end line between,
// so the program stopped without one). Streaming: only the current batch is
// held, whatever the log's size.
#pragma once

#include "eventlog/log_format.h"

#include <cstdint>
#include <functional>
#include <string>

enum class BatchEnd { Reset, Exit, Restart, Open };

// Where a line of a station is: the file it is in, by the order the files
// were read, and its number there, oldest line first from 1.
struct LineAt {
    std::size_t file = 0;
    std::uint64_t line = 0;
};

struct Batch {
    std::uint64_t number = 0; // 1, 2, ... within the station, oldest first
    std::u16string started;   // timestamp of its first line
    std::u16string ended;     // of its end line; empty when there is none
    BatchEnd endedBy = BatchEnd::Open;
    std::u16string reference; // the scan of its first accepted line
    std::int64_t good = 0;
    std::int64_t mismatch = 0;
    std::int64_t doubleRead = 0;
    LineAt referenceAt; // where the reference's line is
};

struct StationTotals {
    std::uint64_t batches = 0;
    std::int64_t good = 0;
    std::int64_t mismatch = 0;
    std::int64_t doubleRead = 0;
    std::uint64_t restarts = 0;
    std::uint64_t unreadable = 0;
};

using BatchSink = std::function<void(const Batch&)>;

struct BatchGrouper {
    Batch current;
    bool hasLines = false;
    StationTotals totals;
};

// Takes the station's next line (oldest first), which is `at`. Every batch
// that ends goes to `sink`.
void FeedLine(BatchGrouper& grouper, const LogLine& line, LineAt at, const BatchSink& sink);

// The station's lines are all read: a batch still running is `Open`.
void FinishStation(BatchGrouper& grouper, const BatchSink& sink);

const char* BatchEndName(BatchEnd end);
