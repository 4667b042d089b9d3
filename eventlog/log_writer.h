// The log writer: one worker thread that only does file work and never
// touches a window. Lines reach it already durable (PrependLogLine); it folds
// them into the newest-first log off the typing path, several at a time when
// the log is big, and retries on a timer whatever could not be folded yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Puts `line` before all earlier content of the log. On return the line is
// durable beside the log (or, with no room on the disk at all, kept in memory
// and written at the next chance); with the worker running, the log itself
// shows it shortly after, else at once. The old content is never lost.
void PrependLogLine(std::u16string_view line);

// Brings the log up to date now with whatever an earlier run left beside it,
// as a start does; `maxLogBytes` > 0 bounds the log's size as in
// StartLogWriter.
void RecoverLogFile(std::uint64_t maxLogBytes);

// Lines that could not be made durable yet and wait in memory.
std::size_t CountPendingLogLines();
void DiscardPendingLogLines();

// Starts the worker, which first folds what an earlier run left behind.
// `maxLogBytes` > 0 bounds the log's size (older content is archived).
void StartLogWriter(std::uint64_t maxLogBytes);
// Brings the log up to date (one last attempt if it cannot be written now)
// and ends the worker.
void StopLogWriter();

struct LogCatchUp {
    std::uint64_t lines;    // lines of this process the log must hold
    std::uint64_t attempts; // folds finished when it was asked for
};

// Asks for every line so far to be in the log now, without the quiet time
// that saves rewrites of a big log.
LogCatchUp RequestLogCatchUp();
// True once the log holds those lines, or a fold begun after the request
// could not put them there (the log is held, read-only or the disk is full).
bool LogCaughtUp(const LogCatchUp& request);
// Waits up to `milliseconds` for the worker to make progress.
void WaitForLogProgress(unsigned milliseconds);

struct LogWriterStats {
    std::uint64_t folds;        // rewrites of the log
    std::uint64_t bytesWritten; // by the rewrites and the appends
    std::uint64_t linesWritten; // of this process, beside the log
    std::uint64_t linesFlushed; // of those, forced to the disk
};
LogWriterStats ReadLogWriterStats();
