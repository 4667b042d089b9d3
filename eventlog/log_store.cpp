#include "eventlog/log_store.h"

#include "common/module_path.h"
#include "common/platform.h"
#include "common/file_io.h"
#include "eventlog/log_format.h"

#include <bit>
#include <optional>
#include <vector>

// Lines are written as their code units lie in memory: UTF-16LE.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr std::size_t kCopyChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kTailChunkBytes = 4096;
// A rewrite writes its data out every 2 MiB and waits for it. Left to the
// system, a 1 GiB rewrite leaves hundreds of megabytes unwritten, and a disk
// of 30-50 MB/s then holds back every writer on it for seconds (Linux and
// Windows throttle writers behind such a backlog), the window's small append
// beside the log included; under Wine a flush of that backlog even stops
// every call of the prefix, typed keys included. 2 MiB takes under 0.07 s at
// 30 MB/s, far less than the pause between two scans, while the 512 waits
// per GiB cost little on any disk and a big log is rewritten rarely.
constexpr std::uint64_t kWriteBackEveryBytes = std::uint64_t{2} << 20;
constexpr std::int64_t kCodeUnitBytes = sizeof(char16_t);
// A program that has the log open (a viewer, an indexer) often lets go within
// a few milliseconds; this is the schedule trusted tools use.
constexpr unsigned kRenameRetryDelaysMs[] = {0, 1, 10, 20, 40};
// Another instance holds the append lock only for one append or a rename.
constexpr unsigned kAppendLockWaitMs = 1500;
// A fold of another instance may take a while on a big log; this one then
// simply tries again later.
constexpr unsigned kFoldLockWaitMs = 50;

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

// Copies the rest of `from` to `to` in fixed-size chunks, so memory does not
// grow with the log.
bool CopyFileContent(FileId from, FileId to, std::uint64_t& copied,
                     const std::function<void()>& betweenChunks) {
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
        copied += static_cast<std::uint64_t>(got);
        if (copied % kWriteBackEveryBytes < static_cast<std::uint64_t>(got) &&
            !WriteBackToDisk(to)) {
            return false;
        }
        if (betweenChunks) {
            betweenChunks();
        }
    }
}

// Writes `head` and then the whole of `source` (if it exists) into `target`,
// flushed to disk; returns the bytes written, or none. Nothing is created when
// the source cannot be read. On failure a new file is removed; a log
// rewritten in place is left for the journal to repair.
std::optional<std::uint64_t> WriteCombinedFile(std::u16string_view target, std::u16string_view head,
                                               std::u16string_view source, bool removeOnFailure,
                                               const std::function<void()>& betweenChunks = {}) {
    OpenResult opened = OpenResult::Failed;
    const FileId in = source.empty() ? kNoFile : OpenReadShared(source, opened);
    if (!source.empty() && opened != OpenResult::Opened && opened != OpenResult::Missing) {
        return std::nullopt;
    }
    const FileId out = CreateWriteShared(target);
    std::uint64_t written = head.size() * sizeof(char16_t);
    bool ok = out != kNoFile;
    if (ok) {
        ok = WriteBytes(out, head.data(), head.size() * sizeof(char16_t));
        ok = ok && (in == kNoFile || CopyFileContent(in, out, written, betweenChunks));
        ok = FlushToDisk(out) && ok;
        CloseFileId(out);
        if (!ok && removeOnFailure) {
            RemoveFileAt(target);
        }
    }
    if (in != kNoFile) {
        CloseFileId(in);
    }
    return ok ? std::optional<std::uint64_t>(written) : std::nullopt;
}

std::optional<std::u16string> ReadWholeFile(std::u16string_view path) {
    OpenResult opened = OpenResult::Failed;
    const FileId file = OpenReadShared(path, opened);
    if (file == kNoFile) {
        return opened == OpenResult::Missing ? std::optional<std::u16string>(u"") : std::nullopt;
    }
    const std::int64_t size = FileSizeOf(file);
    std::u16string text(size > 0 ? static_cast<std::size_t>(size / kCodeUnitBytes) : 0, u'\0');
    const bool ok = size >= 0 && ReadAt(file, 0, text.data(), text.size() * sizeof(char16_t));
    CloseFileId(file);
    return ok ? std::optional<std::u16string>(std::move(text)) : std::nullopt;
}

// The complete lines of a file of lines (oldest first), newest first. A last
// line without its line feed was cut short by a crash and is left out.
std::optional<std::u16string> ReadLinesNewestFirst(std::u16string_view path) {
    const auto text = ReadWholeFile(path);
    if (!text) {
        return std::nullopt;
    }
    std::u16string reversed;
    reversed.reserve(text->size());
    std::size_t end = text->rfind(u'\n');
    while (end != std::u16string::npos) {
        const std::size_t previous = end == 0 ? std::u16string::npos : text->rfind(u'\n', end - 1);
        const std::size_t start = previous == std::u16string::npos ? 0 : previous + 1;
        reversed.append(*text, start, end + 1 - start);
        end = previous;
    }
    return reversed;
}

std::uint64_t SizeAt(std::u16string_view path) {
    OpenResult opened = OpenResult::Failed;
    const FileId file = OpenReadShared(path, opened);
    if (file == kNoFile) {
        return 0;
    }
    const std::int64_t size = FileSizeOf(file);
    CloseFileId(file);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

// Where the last complete line of an open file of lines ends: a crash can
// leave half a line, or half a code unit, after it.
std::int64_t EndOfCompleteLines(FileId file, std::int64_t size) {
    std::int64_t end = size - size % kCodeUnitBytes;
    std::vector<char16_t> chunk(kTailChunkBytes / sizeof(char16_t));
    while (end > 0) {
        const std::int64_t units =
            std::min<std::int64_t>(end / kCodeUnitBytes, static_cast<std::int64_t>(chunk.size()));
        const std::int64_t from = end - units * kCodeUnitBytes;
        if (!ReadAt(file, from, chunk.data(), static_cast<std::size_t>(units) * sizeof(char16_t))) {
            return -1;
        }
        for (std::int64_t i = units; i > 0; --i) {
            if (chunk[static_cast<std::size_t>(i - 1)] == u'\n') {
                return from + i * kCodeUnitBytes;
            }
        }
        end = from;
    }
    return 0;
}

// Forces a file's data to the disk, and tells `which` file it was where the
// platform can; true when it is there or gone.
bool FlushFileAt(std::u16string_view path, std::optional<FileIdentity>* which = nullptr) {
    if (!PathExists(path)) {
        return true; // captured already: the fold flushes its lines
    }
    const FileId file = OpenUpdateShared(path); // Windows flushes only what it may write
    if (file == kNoFile) {
        return false;
    }
    FileIdentity identity;
    if (which != nullptr && IdentifyFile(file, identity)) {
        *which = identity;
    }
    const bool ok = FlushToDisk(file);
    CloseFileId(file);
    return ok;
}

// The log was removed by hand while a journal waited: it stays removed. The
// journal becomes the lines that had not reached it, `survivors`.
bool KeepOnlyLinesNotInLog(const LogFiles& files, const std::u16string& survivors) {
    const auto lines = ReadLinesNewestFirst(survivors);
    if (!lines || !WriteCombinedFile(files.temp, *lines, u"", true) ||
        !RenameOver(files.temp, files.journal)) {
        RemoveFileAt(files.temp);
        return false;
    }
    return true;
}

// Makes the log equal to the journal and removes the journal. Every step
// leaves files that the next recovery finishes the same way, so a recovery
// stopped anywhere, by a kill or a power cut, can simply run again: the
// captured lines are marked folded before the journal is used up (with a
// journal they are in it; without one a folded file is a leftover), and a
// log removed by hand is left out of the journal before it replaces the log.
bool ReplayJournal(const LogFiles& files) {
    if (PathExists(files.folding) && !RenameOver(files.folding, files.folded)) {
        return false;
    }
    if (const auto survivors = LinesOutlivingRemovedLog(files);
        survivors && !KeepOnlyLinesNotInLog(files, *survivors)) {
        return false;
    }
    if (!RenameWithRetries(files.journal, files.log)) {
        // Another program holds the log open, so it cannot be replaced: it is
        // rewritten in place, and the journal repairs a half-done rewrite.
        if (!WriteCombinedFile(files.log, u"", files.journal, false) ||
            !RemoveFileAt(files.journal)) {
            return false;
        }
    }
    RemoveFileAt(files.folded);
    return true;
}

// The archive of now, beside the log.
std::u16string ArchiveName(std::u16string_view logPath) {
    const std::u16string name = ArchiveFileName(ReadLocalTime());
    return JoinBesideFile(logPath, name).value_or(name);
}

// A log that `adding` bytes would take past the bound is put aside first. An
// archive of the same second is never overwritten: the log then waits for
// the next fold.
void ArchiveIfTooLarge(const LogFiles& files, std::uint64_t adding, std::uint64_t maxLogBytes) {
    const std::uint64_t size = SizeAt(files.log);
    if (maxLogBytes == 0 || size == 0 || size + adding <= maxLogBytes) {
        return;
    }
    const std::u16string archive = ArchiveName(files.log);
    if (!PathExists(archive)) {
        RenameOver(files.log, archive);
    }
}

// Folds the captured lines into the log, through the journal. The folding
// file becomes the folded file only once the journal holds its lines, so a
// fold interrupted anywhere is finished or redone, never doubled.
FoldReport FoldCapturedLines(const LogFiles& files, std::uint64_t maxLogBytes,
                             const std::function<void()>& betweenChunks) {
    FoldReport report;
    const auto lines = ReadLinesNewestFirst(files.folding);
    if (!lines) {
        return report;
    }
    if (lines->empty()) { // only a line that a crash cut short
        RemoveFileAt(files.folding);
        report.result = FoldResult::UpToDate;
        report.logBytes = SizeAt(files.log);
        return report;
    }
    ArchiveIfTooLarge(files, lines->size() * sizeof(char16_t), maxLogBytes);
    const auto written = WriteCombinedFile(files.temp, *lines, files.log, true, betweenChunks);
    if (!written) {
        return report;
    }
    report.bytesWritten = *written;
    if (!RenameOver(files.temp, files.journal)) {
        RemoveFileAt(files.temp);
        return report;
    }
    if (ReplayJournal(files)) {
        report.result = FoldResult::UpToDate;
        report.logBytes = *written;
    }
    return report;
}

FoldReport FoldLocked(const LogFiles& files, std::uint64_t maxLogBytes,
                      const std::function<void()>& capture,
                      const std::function<void()>& betweenChunks) {
    if (PathExists(files.journal)) {
        if (!ReplayJournal(files)) {
            return {};
        }
    } else {
        RemoveFileAt(files.folded); // left by a fold that had finished
    }
    RemoveFileAt(files.temp);
    if (!PathExists(files.folding)) {
        capture();
        FlushFileAt(files.folding); // lines written but not yet forced to the disk
        if (!PathExists(files.folding)) {
            FoldReport report;
            report.result = PathExists(files.pending) ? FoldResult::Failed : FoldResult::UpToDate;
            report.logBytes = SizeAt(files.log);
            return report;
        }
    }
    return FoldCapturedLines(files, maxLogBytes, betweenChunks);
}

} // namespace

bool AppendPendingLines(const LogFiles& files, std::u16string_view lines) {
    const FileId lock = AcquireNamedLock(files.appendLock, kAppendLockWaitMs);
    if (lock == kNoFile) {
        return false;
    }
    bool ok = false;
    const FileId file = OpenUpdateShared(files.pending);
    if (file != kNoFile) {
        const std::int64_t size = FileSizeOf(file);
        const std::int64_t end = size < 0 ? -1 : EndOfCompleteLines(file, size);
        ok = end >= 0 && (end == size || TruncateFile(file, end)) &&
             WriteAt(file, end, lines.data(), lines.size() * sizeof(char16_t));
        if (!ok && end >= 0) {
            TruncateFile(file, end); // no half line stays behind
        }
        CloseFileId(file);
    }
    ReleaseNamedLock(lock);
    return ok;
}

bool FlushPendingLines(const LogFiles& files, PendingFileFlushed& flushed) {
    std::optional<FileIdentity> identity;
    if (!FlushFileAt(files.pending, &identity)) {
        return false;
    }
    if (identity && identity == flushed.identity) {
        return true; // its name is on the disk already
    }
    // A pending file begun since this process last flushed one (after a fold
    // moved the last one aside, perhaps by another instance) is a new name:
    // its lines are on the disk only once the name is.
    if (!FlushFolderOf(files.pending)) {
        return false;
    }
    flushed.identity = identity;
    return true;
}

bool CapturePendingLines(const LogFiles& files) {
    const FileId lock = AcquireNamedLock(files.appendLock, kAppendLockWaitMs);
    if (lock == kNoFile) {
        return false;
    }
    const bool captured = !PathExists(files.pending) || RenameOver(files.pending, files.folding);
    ReleaseNamedLock(lock);
    return captured;
}

FoldReport FoldLog(const LogFiles& files, std::uint64_t maxLogBytes,
                   const std::function<void()>& capture,
                   const std::function<void()>& betweenChunks) {
    const FileId lock = AcquireNamedLock(files.foldLock, kFoldLockWaitMs);
    if (lock == kNoFile) {
        FoldReport busy;
        busy.result = FoldResult::Busy;
        return busy;
    }
    const FoldReport report = FoldLocked(files, maxLogBytes, capture, betweenChunks);
    ReleaseNamedLock(lock);
    return report;
}

bool HasUnfoldedLines(const LogFiles& files) {
    return PathExists(files.pending) || PathExists(files.folding) || PathExists(files.journal);
}
