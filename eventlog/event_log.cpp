#include "eventlog/event_log.h"

#include "common/app_state.h"
#include "common/text.h"
#include "eventlog/log_file.h"

#include <bit>
#include <cstdio>
#include <new>
#include <vector>

// Lines are written as their code units lie in memory: UTF-16LE.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr std::size_t kCopyChunkBytes = std::size_t{1} << 20;
// A program that has the log open (a viewer, an indexer) often lets go within
// a few milliseconds; this is the schedule trusted tools use.
constexpr unsigned kRenameRetryDelaysMs[] = {0, 1, 10, 20, 40};
// Another instance holds the lock only while it prepends one line.
constexpr unsigned kLockWaitMs = 1500;

// Lines not yet on disk, newest first.
std::vector<std::u16string> g_pendingLines;

// Copies the rest of `from` to `to` in fixed-size chunks, so memory does not
// grow with the log.
bool CopyFileContent(FileId from, FileId to) {
    std::vector<char> chunk(kCopyChunkBytes);
    for (;;) {
        const auto got = ReadBytes(from, chunk.data(), chunk.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!WriteBytes(to, chunk.data(), static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

// Writes `prefix` and then the whole of `source` (if it exists) into `target`,
// flushed to disk. Nothing is created when the old content cannot be read.
// On failure a new file is removed; a log rewritten in place is left for the
// journal to repair.
bool WriteCombinedFile(std::u16string_view target, const std::u16string& prefix,
                       std::u16string_view source, bool removeOnFailure) {
    OpenResult opened = OpenResult::Failed;
    const FileId in = OpenReadShared(source, opened);
    if (opened == OpenResult::Failed) {
        return false;
    }
    const FileId out = CreateWriteShared(target);
    bool ok = out != kNoFile;
    if (ok) {
        ok = WriteBytes(out, prefix.data(), prefix.size() * sizeof(char16_t));
        ok = ok && (in == kNoFile || CopyFileContent(in, out));
        ok = FlushToDisk(out) && ok;
        CloseFileId(out);
        if (!ok && removeOnFailure) {
            RemoveFileAt(target);
        }
    }
    if (in != kNoFile) {
        CloseFileId(in);
    }
    return ok;
}

bool RenameWithRetries(std::u16string_view from, std::u16string_view to) {
    for (const unsigned delay : kRenameRetryDelaysMs) {
        if (delay > 0) {
            SleepMilliseconds(delay);
        }
        if (RenameOver(from, to)) {
            return true;
        }
    }
    return false;
}

// Rewrites `log` in place from `journal`, for a log that another program holds
// open and so cannot be replaced.
bool CopyJournalIntoLog(std::u16string_view journal, std::u16string_view log) {
    return WriteCombinedFile(log, std::u16string(), journal, false);
}

// Makes the log equal to the journal and removes the journal.
bool ReplayJournal(std::u16string_view log, std::u16string_view journal) {
    if (RenameWithRetries(journal, log)) {
        return true;
    }
    return CopyJournalIntoLog(journal, log) && RemoveFileAt(journal);
}

std::u16string JoinPendingLines() {
    std::u16string prefix;
    for (const auto& line : g_pendingLines) {
        prefix += line;
    }
    return prefix;
}

// The log is the truth unless a journal exists; the journal then holds the
// complete content and the log may be old or half rewritten.
bool WritePendingLines(const std::u16string& log) {
    const std::u16string temp = log + std::u16string(kLogTempSuffix);
    const std::u16string journal = log + std::u16string(kLogJournalSuffix);
    const std::u16string prefix = JoinPendingLines();

    if (PathExists(journal) && !ReplayJournal(log, journal)) {
        // The log still cannot take the journal's content: grow the journal.
        if (!WriteCombinedFile(temp, prefix, journal, true)) {
            return false;
        }
        if (RenameOver(temp, journal)) {
            return true;
        }
        RemoveFileAt(temp);
        return false;
    }
    if (!WriteCombinedFile(temp, prefix, log, true)) {
        return false;
    }
    if (RenameWithRetries(temp, log)) {
        return true;
    }
    if (!RenameOver(temp, journal)) {
        RemoveFileAt(temp);
        return false;
    }
    // The lines are safe in the journal now; if the log cannot be rewritten
    // yet, the next event or start replays the journal.
    if (CopyJournalIntoLog(journal, log)) {
        RemoveFileAt(journal);
    }
    return true;
}

} // namespace

std::u16string FormatTimestampOf(const LocalTime& time) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return AsciiToU16(text);
}

std::optional<std::u16string> FormatTimestamp() {
    try {
        return FormatTimestampOf(ReadLocalTime());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::u16string ComposeLogLine(LogLineKind kind, std::u16string_view countText,
                              std::u16string_view scan,
                              const std::optional<std::u16string>& timestamp) {
    std::u16string line;
    switch (kind) {
    case LogLineKind::Accepted:
        line.append(countText).append(u",").append(scan);
        break;
    case LogLineKind::Mismatch:
        line.append(u"error").append(countText).append(u" barcode difference,").append(scan);
        break;
    case LogLineKind::DoubleRead:
        line.append(u"error").append(countText).append(u" double click,").append(scan);
        break;
    case LogLineKind::Reset:
        line.append(u"reset,");
        break;
    case LogLineKind::ExitApplication:
        line.append(u"Exit Apllication,");
        break;
    }
    line.append(u",").append(timestamp ? std::u16string_view(*timestamp) : kMissingTimestamp);
    line.append(u"\n");
    return line;
}

void PrependLogLine(std::u16string_view line) {
    const auto log = BuildModuleFilePath(kLogFileName);
    if (!log) {
        return;
    }
    g_pendingLines.insert(g_pendingLines.begin(), std::u16string(line));
    const FileId lock = AcquireLogLock(*log, kLockWaitMs);
    if (lock == kNoFile) {
        return; // another instance is stuck; the lines wait for the next event
    }
    if (WritePendingLines(*log)) {
        g_pendingLines.clear();
    }
    ReleaseLogLock(lock);
}

void RecoverLogFile() {
    const auto log = BuildModuleFilePath(kLogFileName);
    if (!log) {
        return;
    }
    const FileId lock = AcquireLogLock(*log, kLockWaitMs);
    if (lock == kNoFile) {
        return;
    }
    const std::u16string journal = *log + std::u16string(kLogJournalSuffix);
    if (PathExists(journal)) {
        ReplayJournal(*log, journal);
    }
    RemoveFileAt(*log + std::u16string(kLogTempSuffix));
    ReleaseLogLock(lock);
}

std::size_t CountPendingLogLines() {
    return g_pendingLines.size();
}

void DiscardPendingLogLines() {
    g_pendingLines.clear();
}
