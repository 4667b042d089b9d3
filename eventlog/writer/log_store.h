// The two steps that bring a line into the log. A
// line first becomes durable by an append to a small pending file, at a cost
// that depends on the line alone. A fold later puts the pending lines, newest
// first, before the log's old content, each exactly once, whatever the
// process was doing when it was stopped.
#pragma once

#include "os/file_io.h"
#include "eventlog/writer/log_copy.h"
#include "eventlog/contract/log_files.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Appends complete lines (oldest first) to the pending file: once it returns
// they outlive the process (a power cut may still take them until they are
// flushed). A line that a crash cut short at the end of the file is dropped
// first, so it never runs into the next one.
bool AppendPendingLines(const LogFiles& files, std::u16string_view lines);

// The pending file whose name this process last forced to the disk.
struct PendingFileFlushed {
    std::optional<FileIdentity> identity;
};

// Forces the pending file's lines to the disk, and its name with them the
// first time this process flushes that file: then they outlive a power cut.
bool FlushPendingLines(const LogFiles& files, PendingFileFlushed& flushed);

// Forces the pending file's lines to the disk and renames it to the folding
// file, so new appends start a new one, whose lines can reach the disk only
// after these. Call under the fold lock, only when no lines are being
// folded. True when no line is left pending.
bool CapturePendingLines(const LogFiles& files);

enum class FoldResult {
    UpToDate, // everything captured is in the log; nothing was left over
    Failed,   // the log could not take the lines now; they stay in their files
    Busy,     // another fold holds the lock
};

struct FoldReport {
    FoldResult result = FoldResult::Failed;
    std::uint64_t bytesWritten = 0; // by the rewrite, to any file
    std::uint64_t logBytes = 0;     // size of the log afterwards
    bool linesFlushed = false;      // the captured lines are on the disk, whatever the result
    std::uint64_t tornLines = 0;    // waiting lines a power cut tore, left out
};

// Under the fold lock: finishes a rewrite that was committed to the journal,
// then, when no lines are being folded, calls `capture` (normally
// CapturePendingLines) and folds the captured lines into the log. With
// `maxLogBytes` > 0, a log that would grow past it is first renamed to
// log-YYYYMMDD-hhmmss.txt beside it, and a new log starts. `betweenChunks`,
// if given, is called after each chunk a rewrite copies: small urgent work
// need not wait for the rewrite of a big log, and its false stops the
// rewrite (the lines stay where they are, for a later fold).
FoldReport FoldLog(const LogFiles& files, std::uint64_t maxLogBytes,
                   const std::function<void()>& capture, const BetweenChunks& betweenChunks = {});

// True while any line waits outside the log: pending, being folded, or in a
// journal that has not yet replaced the log.
bool HasUnfoldedLines(const LogFiles& files);
