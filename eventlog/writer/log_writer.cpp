// The writer's worker and what the window's thread asks of it: lines come in
// on the window's thread, durable at once; the worker flushes them, folds
// them as the budget allows and retries what failed, after pauses that grow.
// One long job in one file: the worker's passes and the window's calls
// share one record under one lock, and every step changes it.
#include "eventlog/writer/log_writer.h"

#include "eventlog/contract/log_files.h"
#include "eventlog/writer/log_store.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// Lines of other instances, a log that was held open, a disk that was full:
// whatever the log still lacks is looked at again this often (or as the
// budget allows, for a big log). A fold that keeps failing (a read-only log,
// a full disk) is tried again after twice the pause each time, up to 30 s.
constexpr auto kRetryPeriod = std::chrono::seconds(2);
constexpr auto kLongestFoldRetry = std::chrono::seconds(30);
// Lines that found no room beside the log at all are tried again after a
// pause that doubles from 0.1 s to 5 s: a disk that stays full costs a few
// calls a minute, not a core, and the lines reach it within 5 s of room.
constexpr auto kFirstAppendRetry = std::chrono::milliseconds(100);
constexpr auto kLongestAppendRetry = std::chrono::seconds(5);
// View Log waits no longer than this for the log: a rewrite of 1 GB takes
// about 20 s on a disk of 50 MB/s; a log that takes longer is shown as it
// stands, its newest lines still beside it.
constexpr auto kLongestCatchUp = std::chrono::seconds(30);
// Another instance is folding; its fold usually takes our lines too.
constexpr auto kBusyRetry = std::chrono::milliseconds(100);
// A fold that finds lines left by an earlier run can leave more behind it.
constexpr int kRecoveryFolds = 3;

struct Writer {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    bool running = false;
    bool stopping = false;
    bool folding = false;
    // Requests to fold at once (start, View Log, exit), and how many of them
    // the last fold began after.
    std::uint64_t urgentAsked = 0;
    std::uint64_t urgentServed = 0;
    std::uint64_t maxLogBytes = 0;
    FoldBudget budget = kStationFoldBudget;
    std::vector<std::u16string> memoryLines; // oldest first: no room for them yet
    // When they are tried again, after how many tries in a row failed, and
    // how many tries failed in all.
    Clock::time_point nextAppendTry{};
    unsigned appendFailuresInARow = 0;
    std::uint64_t appendFailures = 0;
    unsigned foldFailuresInARow = 0;
    void (*waitingChanged)() = nullptr;
    std::size_t waitingShown = 0; // the count the listener was last told of
    // Lines of this process: durable beside the log, captured by a fold, in
    // the log.
    std::uint64_t durable = 0;
    std::uint64_t flushed = 0; // of those, forced to the disk
    PendingFileFlushed pendingFlushed;
    std::uint64_t captured = 0;
    std::uint64_t inLog = 0;
    std::uint64_t attempts = 0;
    std::uint64_t attemptsSinceStop = 0;
    FoldResult lastResult = FoldResult::UpToDate;
    Clock::time_point lastFoldEnd{}; // of any attempt
    // The log as last looked at: its size, and when it was last rewritten
    // (from its modification time, on this clock).
    std::uint64_t logBytes = 0;
    std::optional<LogLook> logLook;
    // Since when the oldest line of this process that no fold has taken yet
    // waits.
    std::optional<Clock::time_point> behindSince;
    LogWriterStats stats{};
};

Writer g_writer;

// The log's files, as given once: under a lock of their own, as they are
// read with the writer's lock held and without it.
std::mutex g_filesMutex;
std::shared_ptr<const LogFiles> g_files;

std::shared_ptr<const LogFiles> CurrentLogFiles() {
    std::lock_guard lock(g_filesMutex);
    return g_files;
}

// Tells the listener when the count of lines waiting in memory changed.
// Called with the writer's mutex held.
void ShowWaitingLines() {
    const std::size_t waiting = g_writer.memoryLines.size();
    if (waiting != g_writer.waitingShown && g_writer.waitingChanged != nullptr) {
        g_writer.waitingShown = waiting;
        g_writer.waitingChanged();
    }
}

Clock::duration Doubled(Clock::duration first, unsigned times, Clock::duration longest) {
    constexpr unsigned kMostDoublings = 16;
    const Clock::duration pause = first * (1u << std::min(times, kMostDoublings));
    return std::min(pause, longest);
}

// Makes the lines waiting in memory durable, in order. Called with the
// writer's mutex held. With the worker running, the window's thread only
// writes them (no kill of the process can lose them then) and the worker
// forces them to the disk a moment later: a flush can wait on the file
// system for as long as a rewrite of a big log takes.
void FlushMemoryLines(const LogFiles& files) {
    if (g_writer.memoryLines.empty()) {
        return;
    }
    std::u16string joined;
    for (const auto& line : g_writer.memoryLines) {
        joined += line;
    }
    const bool onWindowThread =
        g_writer.running && std::this_thread::get_id() != g_writer.thread.get_id();
    if (AppendPendingLines(files, joined)) {
        g_writer.durable += g_writer.memoryLines.size();
        if (!onWindowThread && FlushPendingLines(files, g_writer.pendingFlushed)) {
            g_writer.flushed = g_writer.durable;
        }
        g_writer.stats.bytesWritten += joined.size() * sizeof(char16_t);
        g_writer.memoryLines.clear();
        g_writer.appendFailuresInARow = 0;
    } else {
        g_writer.nextAppendTry =
            Clock::now() +
            Doubled(kFirstAppendRetry, g_writer.appendFailuresInARow++, kLongestAppendRetry);
        ++g_writer.appendFailures;
    }
    ShowWaitingLines();
}

// The worker's own try at the lines in memory, when it is due.
void RetryMemoryLines() {
    if (g_writer.memoryLines.empty() ||
        (!g_writer.stopping && Clock::now() < g_writer.nextAppendTry)) {
        return;
    }
    if (const auto files = CurrentLogFiles()) {
        FlushMemoryLines(*files);
    }
}

// The capture step of a fold: everything durable so far goes into it.
void CaptureLines(const LogFiles& files) {
    std::lock_guard lock(g_writer.mutex);
    FlushMemoryLines(files);
    const std::uint64_t durable = g_writer.durable;
    if (CapturePendingLines(files)) {
        g_writer.captured = durable;
        g_writer.behindSince.reset(); // the next line to come waits from when it comes
    }
}

// Forces the lines the window's thread wrote to the disk, at once.
void FlushWrittenLines(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t written = g_writer.durable;
    if (g_writer.flushed >= written) {
        return;
    }
    PendingFileFlushed pendingFlushed = g_writer.pendingFlushed;
    lock.unlock();
    const auto files = CurrentLogFiles();
    const bool ok = files && FlushPendingLines(*files, pendingFlushed);
    lock.lock();
    g_writer.pendingFlushed = pendingFlushed;
    if (ok) {
        g_writer.flushed = std::max(g_writer.flushed, written);
        g_writer.changed.notify_all();
    }
}

bool FoldsAtExit() {
    return g_writer.logBytes <= kExitFoldMaxBytes;
}

// Between the chunks of a rewrite: lines the window's thread wrote meanwhile
// go to the disk now, not after it, and the rewrite of a big log stops when
// the program ends (its lines and its journal finish it at the next start).
bool BetweenRewriteChunks() {
    std::unique_lock lock(g_writer.mutex);
    FlushWrittenLines(lock);
    return !g_writer.stopping || FoldsAtExit();
}

FoldReport FoldOnce(const LogFiles& files, std::uint64_t maxLogBytes) {
    const Clock::time_point started = Clock::now();
    FoldReport report;
    try {
        report = FoldLog(
            files, maxLogBytes, [&] { CaptureLines(files); }, BetweenRewriteChunks);
    } catch (const std::exception&) {
        // Out of memory or any other trouble: the lines stay where they are,
        // durable, for the next try; the window goes on taking scans.
        report = FoldReport{};
    }
    const Seconds took = Clock::now() - started;
    std::lock_guard lock(g_writer.mutex);
    if (report.linesFlushed) {
        g_writer.flushed = std::max(g_writer.flushed, g_writer.captured);
    }
    if (report.result == FoldResult::UpToDate) {
        g_writer.inLog = std::max(g_writer.inLog, g_writer.captured);
    }
    if (report.bytesWritten > 0) {
        ++g_writer.stats.folds;
        g_writer.stats.bytesWritten += report.bytesWritten;
        g_writer.stats.rewriteSeconds += took.count();
    }
    g_writer.stats.tornLines += report.tornLines;
    return report;
}

// Lines of this process on the disk that the log does not hold yet. Lines
// in memory are not counted: until they are written there is nothing to
// fold, and their own retries wake the worker.
bool Behind() {
    return g_writer.inLog < g_writer.durable;
}

// Looks at the log's size and age, outside the lock: the budget is paced by
// the log itself, whoever rewrote it last.
void LookAtLog(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    const auto files = CurrentLogFiles();
    const PathStatus status = files ? StatPath(files->log) : PathStatus{};
    const std::int64_t nowNs = FileClockNowNs();
    const Clock::time_point now = Clock::now();
    lock.lock();
    g_writer.logBytes = status.exists ? static_cast<std::uint64_t>(status.size) : 0;
    g_writer.logLook = LookAgainAtLog(g_writer.logLook, status, nowNs, now);
    if (!Behind()) {
        g_writer.behindSince.reset();
    } else if (!g_writer.behindSince) {
        g_writer.behindSince = now;
    }
}

Clock::time_point NextFoldDue() {
    const Clock::time_point last = g_writer.lastFoldEnd;
    const bool urgent =
        (g_writer.stopping && FoldsAtExit()) || g_writer.urgentAsked > g_writer.urgentServed;
    if (urgent) {
        return g_writer.lastResult == FoldResult::Busy ? last + kBusyRetry : Clock::now();
    }
    switch (g_writer.lastResult) {
    case FoldResult::Busy:
        return last + kBusyRetry;
    case FoldResult::Failed: // a failed rewrite of a big log costs as much as one that worked
        return last + std::max<Clock::duration>(
                          Doubled(kRetryPeriod, g_writer.foldFailuresInARow - 1, kLongestFoldRetry),
                          FoldSpacing(g_writer.budget, g_writer.logBytes));
    case FoldResult::UpToDate:
        break;
    }
    if (!Behind()) { // lines of other instances, within the same budget
        return std::max(last + kRetryPeriod, BudgetDue(g_writer.budget, g_writer.logBytes,
                                                       g_writer.logLook, g_writer.behindSince));
    }
    return BudgetDue(g_writer.budget, g_writer.logBytes, g_writer.logLook, g_writer.behindSince);
}

bool WorkerDone() {
    // At the end, one attempt after the stop was asked for is enough: lines
    // it could not fold are durable and the next start folds them. A big
    // log is not rewritten at all then: its lines wait, flushed, beside it.
    return g_writer.stopping && (!Behind() || g_writer.attemptsSinceStop > 0 || !FoldsAtExit());
}

// When the worker has something to do next: a fold, or a try at the lines
// in memory.
Clock::time_point NextDue() {
    const Clock::time_point fold = NextFoldDue();
    return g_writer.memoryLines.empty() ? fold : std::min(fold, g_writer.nextAppendTry);
}

// One pass of the worker, with the writer's lock held on entry and on
// return; false once it is done.
bool RunWriterPass(std::unique_lock<std::mutex>& lock) {
    RetryMemoryLines();
    FlushWrittenLines(lock);
    LookAtLog(lock);
    if (WorkerDone()) {
        // Lines put while this pass looked at the log, just before the
        // stop was asked for, reach the disk too.
        RetryMemoryLines();
        FlushWrittenLines(lock);
        return false;
    }
    if (Clock::now() < NextDue()) {
        g_writer.changed.wait_until(lock, NextDue());
        return true;
    }
    if (Clock::now() < NextFoldDue()) {
        return true; // the lines in memory were due, and were tried above
    }
    g_writer.folding = true;
    const std::uint64_t serving = g_writer.urgentAsked;
    const bool afterStop = g_writer.stopping;
    const std::uint64_t maxLogBytes = g_writer.maxLogBytes;
    lock.unlock();
    const auto files = CurrentLogFiles();
    const FoldReport report = files ? FoldOnce(*files, maxLogBytes) : FoldReport{};
    const Clock::time_point ended = Clock::now();
    lock.lock();
    g_writer.folding = false;
    g_writer.urgentServed = serving;
    ++g_writer.attempts;
    if (afterStop) {
        ++g_writer.attemptsSinceStop;
    }
    g_writer.lastResult = report.result;
    g_writer.foldFailuresInARow =
        report.result == FoldResult::Failed ? g_writer.foldFailuresInARow + 1 : 0;
    g_writer.lastFoldEnd = ended;
    g_writer.changed.notify_all();
    return true;
}

void RunWriter() {
    std::unique_lock lock(g_writer.mutex);
    for (;;) {
        try {
            if (!RunWriterPass(lock)) {
                return;
            }
        } catch (const std::exception&) {
            // Out of memory, most likely: the worker never ends the process.
            // What it was doing waits, durable or in memory, for a later pass.
            if (!lock.owns_lock()) {
                lock.lock();
            }
            g_writer.folding = false;
            g_writer.changed.wait_for(lock, kRetryPeriod);
        }
    }
}

// Without the worker, as in a test or a command-line tool, a line reaches
// the log at once.
void FoldNow(const LogFiles& files, std::uint64_t maxLogBytes) {
    for (int i = 0; i < kRecoveryFolds; ++i) {
        if (FoldOnce(files, maxLogBytes).result != FoldResult::UpToDate ||
            !HasUnfoldedLines(files)) {
            return;
        }
    }
}

} // namespace

void UseLogFiles(std::optional<LogFiles> files) {
    std::lock_guard lock(g_filesMutex);
    g_files = files ? std::make_shared<const LogFiles>(std::move(*files)) : nullptr;
}

bool LogFilesKnown() {
    return CurrentLogFiles() != nullptr;
}

void PrependLogLine(std::u16string_view line) {
    const auto files = CurrentLogFiles();
    if (!files) {
        return;
    }
    {
        std::lock_guard lock(g_writer.mutex);
        g_writer.memoryLines.emplace_back(line);
        if (!g_writer.behindSince) {
            g_writer.behindSince = Clock::now();
        }
        FlushMemoryLines(*files);
        if (g_writer.running) {
            g_writer.changed.notify_all();
            return;
        }
    }
    FoldNow(*files, g_writer.maxLogBytes);
}

void RecoverLogFile(std::uint64_t maxLogBytes) {
    if (const auto files = CurrentLogFiles()) {
        FoldNow(*files, maxLogBytes);
    }
}

std::size_t CountPendingLogLines() {
    std::lock_guard lock(g_writer.mutex);
    return g_writer.memoryLines.size();
}

void DiscardPendingLogLines() {
    std::lock_guard lock(g_writer.mutex);
    g_writer.memoryLines.clear();
    ShowWaitingLines();
}

void SetLogWaitingListener(void (*listener)()) {
    std::lock_guard lock(g_writer.mutex);
    g_writer.waitingChanged = listener;
    g_writer.waitingShown = 0;
}

void StartLogWriter(std::optional<LogFiles> files, std::uint64_t maxLogBytes, FoldBudget budget) {
    UseLogFiles(std::move(files));
    std::lock_guard lock(g_writer.mutex);
    if (g_writer.running) {
        return;
    }
    g_writer.maxLogBytes = maxLogBytes;
    g_writer.budget = budget;
    g_writer.running = true;
    g_writer.stopping = false;
    g_writer.attemptsSinceStop = 0;
    g_writer.behindSince.reset();
    g_writer.logLook.reset(); // a start goes by the log's own time, as a new process does
    g_writer.lastResult = FoldResult::UpToDate;
    g_writer.thread = std::thread(RunWriter);
}

void StopLogWriter() {
    {
        std::lock_guard lock(g_writer.mutex);
        if (!g_writer.running) {
            return;
        }
        g_writer.stopping = true;
        g_writer.changed.notify_all();
    }
    g_writer.thread.join();
    std::lock_guard lock(g_writer.mutex);
    g_writer.running = false;
}

LogCatchUp RequestLogCatchUp() {
    std::lock_guard lock(g_writer.mutex);
    ++g_writer.urgentAsked;
    g_writer.nextAppendTry = Clock::now(); // lines in memory are tried at once too
    g_writer.changed.notify_all();
    const std::uint64_t lines = g_writer.durable + g_writer.memoryLines.size();
    return {lines, g_writer.attempts + (g_writer.folding ? 1 : 0), g_writer.appendFailures,
            Clock::now()};
}

bool LogCaughtUp(const LogCatchUp& request) {
    std::lock_guard lock(g_writer.mutex);
    if (!g_writer.running || g_writer.inLog >= request.lines) {
        return true;
    }
    const bool foldFailed =
        g_writer.attempts > request.attempts && g_writer.lastResult == FoldResult::Failed;
    const bool noRoom =
        g_writer.appendFailures > request.appendFailures && !g_writer.memoryLines.empty();
    return foldFailed || noRoom || Clock::now() - request.asked >= kLongestCatchUp;
}

void WaitForLogProgress(unsigned milliseconds) {
    std::unique_lock lock(g_writer.mutex);
    g_writer.changed.wait_for(lock, std::chrono::milliseconds(milliseconds));
}

LogWriterStats ReadLogWriterStats() {
    std::lock_guard lock(g_writer.mutex);
    LogWriterStats stats = g_writer.stats;
    stats.linesWritten = g_writer.durable;
    stats.linesFlushed = g_writer.flushed;
    stats.appendFailures = g_writer.appendFailures;
    return stats;
}
