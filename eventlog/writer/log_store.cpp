// The durable append and the fold. Every step leaves files that the next
// fold, and every reader, takes for the log's truth by the rules of
// log_files.h, whatever stopped it: a kill, a power cut, or a call that
// failed, perhaps after it did its work. So a failed rename is followed by a
// look at the names, and nothing is removed, cut or rewritten in place on a
// guess.
#include "eventlog/writer/log_store.h"

#include "os/file_io.h"
#include "common/module_path.h"
#include "common/platform.h"
#include "eventlog/writer/log_copy.h"
#include "eventlog/contract/log_format.h"

#include <optional>

namespace {

// A program that has the log open (a viewer, an indexer) often lets go within
// a few milliseconds; this is the schedule trusted tools use.
constexpr unsigned kRenameRetryDelaysMs[] = {0, 1, 10, 20, 40};
// Another instance holds the append lock only for one append or a rename.
constexpr unsigned kAppendLockWaitMs = 1500;
// A fold of another instance may take a while on a big log; this one then
// simply tries again later.
constexpr unsigned kFoldLockWaitMs = 50;

enum class Moved { Yes, No, Unknown };

bool SameFile(const NameState& a, const NameState& b) {
    return a.look == NameLook::Found && b.look == NameLook::Found && a.identity == b.identity &&
           a.size == b.size;
}

// Renames `from` over `to`, durable. A rename can report failure after it
// took place (the answer of a share lost, the folder's flush failed), so a
// failure is followed by a look at both names: `from` still holding its file
// is no rename; `from` gone and its file under `to` is one, whose name the
// folder is asked once more to keep. Anything else is not known, and what
// comes after a rename must then wait.
Moved MoveOver(std::u16string_view from, std::u16string_view to) {
    const NameState before = LookAtName(from);
    if (before.look == NameLook::Missing) {
        return Moved::No;
    }
    if (RenameOver(from, to)) {
        return Moved::Yes;
    }
    const NameState source = LookAtName(from);
    if (SameFile(source, before)) {
        return Moved::No;
    }
    if (source.look == NameLook::Missing && SameFile(LookAtName(to), before)) {
        FlushFolderOf(to);
        return Moved::Yes;
    }
    return Moved::Unknown;
}

Moved MoveOverWithRetries(std::u16string_view from, std::u16string_view to) {
    Moved moved = Moved::No;
    for (const unsigned delay : kRenameRetryDelaysMs) {
        if (delay > 0) {
            SleepMilliseconds(delay);
        }
        moved = MoveOver(from, to);
        if (moved != Moved::No) {
            return moved;
        }
    }
    return moved;
}

std::uint64_t SizeAt(std::u16string_view path) {
    const NameState state = LookAtName(path);
    return state.look == NameLook::Found && state.size > 0 ? static_cast<std::uint64_t>(state.size)
                                                           : 0;
}

// The waiting lines of `path`, opened, and where their complete lines end.
struct WaitingLines {
    FileId file = kNoFile;
    std::int64_t end = -1;
};

WaitingLines OpenWaitingLines(std::u16string_view path) {
    OpenResult opened = OpenResult::Failed;
    WaitingLines lines{OpenReadShared(path, opened), -1};
    if (lines.file != kNoFile) {
        const std::int64_t size = FileSizeOf(lines.file);
        lines.end = size < 0 ? -1 : EndOfCompleteLines(lines.file, size);
    }
    return lines;
}

// Writes the waiting lines newest first and then, when given, the whole of
// `rest` (the log's old content) into a new file at `target`, flushed to the
// disk. Nothing is created when the content cannot be read; a new file that
// could not be written whole is removed.
bool WriteNewFile(std::u16string_view target, const WaitingLines& lines, FileId rest,
                  CopyCount& count, const BetweenChunks& between) {
    const FileId out = CreateWriteShared(target);
    if (out == kNoFile) {
        return false;
    }
    bool ok = CopyLinesNewestFirst(lines.file, lines.end, out, count, between) &&
              (rest == kNoFile || CopyFileContent(rest, out, count, between));
    ok = FlushToDisk(out) && ok;
    CloseFileId(out);
    if (!ok) {
        RemoveFileAt(target);
    }
    return ok;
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
    const WaitingLines lines = OpenWaitingLines(survivors);
    CopyCount count;
    const bool written = lines.end >= 0 && WriteNewFile(files.temp, lines, kNoFile, count, {});
    if (lines.file != kNoFile) {
        CloseFileId(lines.file);
    }
    if (!written || MoveOver(files.temp, files.journal) != Moved::Yes) {
        RemoveFileAt(files.temp);
        return false;
    }
    return true;
}

// Another program holds the log open, so it cannot be replaced: it is
// rewritten in place, and the journal repairs a rewrite cut short. Only from
// a journal that opens: a rename reported failed may have taken it away,
// and the log is never cut to nothing for want of one.
bool RewriteLogInPlace(const LogFiles& files, const BetweenChunks& between) {
    OpenResult opened = OpenResult::Failed;
    const FileId journal = OpenReadShared(files.journal, opened);
    if (journal == kNoFile) {
        return false;
    }
    const FileId log = CreateWriteShared(files.log);
    bool ok = log != kNoFile;
    if (ok) {
        CopyCount count;
        ok = CopyFileContent(journal, log, count, between);
        ok = FlushToDisk(log) && ok;
        CloseFileId(log);
    }
    CloseFileId(journal);
    return ok && RemoveFileAt(files.journal);
}

// Makes the log equal to the journal and removes the journal. Every step
// leaves files that the next recovery finishes the same way, so a recovery
// stopped anywhere, by a kill, a power cut or a failed call, can simply run
// again: a log removed by hand is left out of the journal before the replace
// begins, and the captured lines are marked folded before the journal
// replaces the log (with a journal they are in it; without one a folded file
// is a leftover).
bool ReplayJournal(const LogFiles& files, const BetweenChunks& between) {
    if (const auto survivors = LinesOutlivingRemovedLog(files);
        survivors && !KeepOnlyLinesNotInLog(files, *survivors)) {
        return false;
    }
    if (PathExists(files.folding) && MoveOver(files.folding, files.folded) != Moved::Yes) {
        return false;
    }
    switch (MoveOverWithRetries(files.journal, files.log)) {
    case Moved::Yes:
        break;
    case Moved::No:
        if (!RewriteLogInPlace(files, between)) {
            return false;
        }
        break;
    case Moved::Unknown:
        return false;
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
    if (LookAtName(archive).look == NameLook::Missing) {
        MoveOver(files.log, archive);
    }
}

// The captured lines newest first, then the log's old content, into the new
// log's file: its size, or none.
std::optional<std::uint64_t> WriteNewLog(const LogFiles& files, const WaitingLines& lines,
                                         FoldReport& report, const BetweenChunks& between) {
    OpenResult opened = OpenResult::Failed;
    const FileId log = OpenReadShared(files.log, opened);
    if (log == kNoFile && opened != OpenResult::Missing) {
        return std::nullopt;
    }
    CopyCount count;
    const bool written = WriteNewFile(files.temp, lines, log, count, between);
    if (log != kNoFile) {
        CloseFileId(log);
    }
    report.tornLines = count.tornLines;
    return written ? std::optional<std::uint64_t>(count.bytesWritten) : std::nullopt;
}

// Folds the captured lines into the log, through the journal. The folding
// file becomes the folded file only once the journal holds its lines, so a
// fold interrupted anywhere is finished or redone, never doubled.
FoldReport FoldCapturedLines(const LogFiles& files, std::uint64_t maxLogBytes,
                             const BetweenChunks& between) {
    FoldReport report;
    const WaitingLines lines = OpenWaitingLines(files.folding);
    if (lines.end <= 0) {
        if (lines.file != kNoFile) {
            CloseFileId(lines.file);
        }
        if (lines.end == 0 && RemoveFileAt(files.folding)) { // only a line a crash cut short
            report.result = FoldResult::UpToDate;
            report.logBytes = SizeAt(files.log);
        }
        return report;
    }
    ArchiveIfTooLarge(files, static_cast<std::uint64_t>(lines.end), maxLogBytes);
    const auto written = WriteNewLog(files, lines, report, between);
    CloseFileId(lines.file);
    if (!written) {
        return report;
    }
    report.bytesWritten = *written;
    if (MoveOver(files.temp, files.journal) != Moved::Yes) {
        RemoveFileAt(files.temp);
        return report;
    }
    report.linesFlushed = true; // the journal holds them
    if (ReplayJournal(files, between)) {
        report.result = FoldResult::UpToDate;
        report.logBytes = *written;
    }
    return report;
}

FoldReport FoldLocked(const LogFiles& files, std::uint64_t maxLogBytes,
                      const std::function<void()>& capture, const BetweenChunks& between) {
    // Both ways on from here mark or remove lines as being in the log: only
    // a look that saw what is there may choose.
    switch (LookAtName(files.journal).look) {
    case NameLook::Found:
        if (!ReplayJournal(files, between)) {
            return {};
        }
        break;
    case NameLook::Missing:
        RemoveFileAt(files.folded); // left by a fold that had finished
        break;
    case NameLook::Unknown:
        return {};
    }
    RemoveFileAt(files.temp);
    if (!PathExists(files.folding)) {
        capture();
        if (!PathExists(files.folding)) {
            FoldReport report;
            report.result = PathExists(files.pending) ? FoldResult::Failed : FoldResult::UpToDate;
            report.logBytes = SizeAt(files.log);
            return report;
        }
    }
    // Lines left by an earlier run that was stopped before it flushed them.
    const bool flushed = FlushFileAt(files.folding);
    FoldReport report = FoldCapturedLines(files, maxLogBytes, between);
    report.linesFlushed = report.linesFlushed || flushed;
    return report;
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
    // The lines reach the disk before the file is renamed, with no append in
    // between: the next line goes to a new pending file, whose data the disk
    // may keep while it loses this one's, and a power cut may take the newest
    // lines, never an older one. Mostly they are there already (the worker
    // flushes each line at once), so this flush waits for little.
    const bool captured =
        !PathExists(files.pending) ||
        (FlushFileAt(files.pending) && MoveOver(files.pending, files.folding) == Moved::Yes);
    ReleaseNamedLock(lock);
    return captured;
}

FoldReport FoldLog(const LogFiles& files, std::uint64_t maxLogBytes,
                   const std::function<void()>& capture, const BetweenChunks& betweenChunks) {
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
