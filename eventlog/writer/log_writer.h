// The log writer: one worker thread that only does file work and never
// touches a window. Lines reach it already durable (PrependLogLine); it folds
// them into the newest-first log off the typing path, as often as the write
// budget below allows, and retries on a timer whatever could not be folded
// yet.
#pragma once

#include "eventlog/contract/log_files.h"
#include "eventlog/writer/log_budget.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The log the writer writes: log.txt and the files beside it, given once,
// as the station finds its place at its start. None when that place could
// not be made: no line is written then.
void UseLogFiles(std::optional<LogFiles> files);
// True once the writer has a log to write.
bool LogFilesKnown();

// Puts `line` before all earlier content of the log. On return the line is
// durable beside the log (or, with no room on the disk at all, kept in memory
// and written at the next chance); with the worker running, the log itself
// shows it shortly after, else at once. The old content is never lost.
void PrependLogLine(std::u16string_view line);

// Brings the log up to date now with whatever an earlier run left beside it,
// as a start does; `maxLogBytes` > 0 bounds the log's size as in
// StartLogWriter.
void RecoverLogFile(std::uint64_t maxLogBytes);

// Lines that could not be made durable yet and wait in memory: the disk is
// full, or nothing can be written beside the log. They are tried again, and
// are lost if the program ends first.
std::size_t CountPendingLogLines();
void DiscardPendingLogLines();
// `listener` is called when that count changes, on whatever thread changed
// it and with the writer's lock held: it may only pass the news on (post a
// message), never call back into the writer.
void SetLogWaitingListener(void (*listener)());

// At exit a log up to this size is brought up to date, as it takes well
// under a second even on a slow disk (16 MiB at 30 MB/s: 0.6 s); a bigger
// one keeps its waiting lines beside it for the next start or reader, so
// closing the window never waits for a big rewrite.
inline constexpr std::uint64_t kExitFoldMaxBytes = std::uint64_t{16} << 20;

// Starts the worker over `files` (UseLogFiles). `maxLogBytes` > 0 bounds the
// log's size (older content is archived). What an earlier run left beside
// the log is folded when the budget allows, at once for a log that has not
// changed for long.
void StartLogWriter(std::optional<LogFiles> files, std::uint64_t maxLogBytes,
                    FoldBudget budget = kStationFoldBudget);
// Forces every line to the disk, brings a log of at most kExitFoldMaxBytes
// up to date (one last attempt if it cannot be written now) and ends the
// worker.
void StopLogWriter();

struct LogCatchUp {
    std::uint64_t lines;          // lines of this process the log must hold
    std::uint64_t attempts;       // folds finished when it was asked for
    std::uint64_t appendFailures; // tries at lines in memory that had failed by then
    std::chrono::steady_clock::time_point asked;
};

// Asks for every line so far to be in the log now, whatever the budget (View
// Log: the viewer reads log.txt alone).
LogCatchUp RequestLogCatchUp();
// True once the log holds those lines; or once waiting is no use: a fold
// begun after the request could not put them there (the log is held or
// read-only), some of them could not even be written beside the log (the
// disk is full), or 30 s went by.
bool LogCaughtUp(const LogCatchUp& request);
// Waits up to `milliseconds` for the worker to make progress.
void WaitForLogProgress(unsigned milliseconds);

struct LogWriterStats {
    std::uint64_t folds;          // rewrites of the log
    std::uint64_t bytesWritten;   // by the rewrites and the appends
    std::uint64_t linesWritten;   // of this process, beside the log
    std::uint64_t linesFlushed;   // of those, forced to the disk
    double rewriteSeconds;        // spent in the rewrites
    std::uint64_t tornLines;      // waiting lines a power cut tore, left out of the log
    std::uint64_t appendFailures; // tries at lines in memory that failed
};
LogWriterStats ReadLogWriterStats();
