// Drives the real log writer from the command line, for the fault-injection,
// huge-log and benchmark runs. Works beside its own executable, as Quorvel
// does:
//
//   log_tool write COUNT FIRST [LAG_MS]
//                                prepends lines FIRST.. through the log writer's
//                                worker and prints each number once its line
//                                is durable (a line without room waits for
//                                the next, as in the station, and "waiting"
//                                goes to standard error); with LAG_MS,
//                                under the station's budget with its longest
//                                lag cut to LAG_MS
//   log_tool recover             folds what an interrupted run left, as a start does;
//                                prints "recovering" first and "recovered" once done
//   log_tool prepend-once        one prepend and its fold, as each event did
//                                before the worker; prints seconds and peak memory
//   log_tool fold-once           folds what waits beside the log, as a start
//                                does; prints seconds and peak memory
//   log_tool scan-loop COUNT PERIOD_MS worker|inline
//                                one line every PERIOD_MS, as a reader scans;
//                                prints the time each line took to be durable,
//                                the time until log.txt showed it, and the
//                                bytes written per line
//   log_tool budget-cycle PERIOD_MS SPEEDUP CYCLES
//                                one line every PERIOD_MS under the station's
//                                write budget sped up SPEEDUP times, over
//                                CYCLES whole cycles of the budget: from the
//                                end of the first rewrite to the end of the
//                                last; prints what they wrote and took
//   log_tool copy-floor          copies log.txt to log.copy and flushes it
//   log_tool naive-once          reads the whole log into memory and rewrites it
//   log_tool read-log            reads log.txt once, in large chunks: the
//                                yardstick of the report's benchmark
//   log_tool hold SECONDS        keeps log.txt open, as a viewer might (under
//                                Wine any open handle stops a replace)
//   log_tool hold-lock           holds the log's locks until standard input
//                                ends; prints "holding", then "released"
//   log_tool probe-lock          prints "held" when another instance holds
//                                the append lock, else "free"
#include "common/module_path.h"
#include "base/text.h"
#include "eventlog/event_log.h"
#include "os/file_io.h"
#include "tests/system/stress/process_stats.h"

#include "eventlog/writer/log_store.h"
#include "eventlog/writer/log_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr int kWritePauseUs = 1000;

std::u16string StressLine(long number) {
    return FormatDecimal(number) + u",stress," + *FormatTimestamp() + u"\n";
}

std::u16string Beside(std::u16string_view name) {
    return *BuildModuleFilePath(name);
}

// `maxLagSeconds` cuts the station's longest lag: a long run of kills grows
// the log past the size where the budget alone leaves minutes between
// rewrites (36 MB: 40 s), and a kill must find rewrites to land in. A line
// is reported once it is durable: one that found no room waits in memory,
// as in the station, and goes with a later one.
int Write(long count, long first, double maxLagSeconds) {
    StartLogWriter(StationLogFiles(), 0, {kStationFoldBudget.bytesPerSecond, maxLagSeconds});
    const std::uint64_t before = ReadLogWriterStats().linesWritten;
    long reported = first;
    const auto report = [&] {
        const auto durable = static_cast<long>(ReadLogWriterStats().linesWritten - before);
        for (; reported < first + durable; ++reported) {
            std::printf("%ld\n", reported);
        }
        std::fflush(stdout);
    };
    bool saidWaiting = false;
    for (long i = first; i < first + count; ++i) {
        PrependLogLine(StressLine(i));
        if (CountPendingLogLines() > 0 && !saidWaiting) {
            std::fprintf(stderr, "waiting\n"); // for whoever holds the log's lock, say
            std::fflush(stderr);
            saidWaiting = true;
        }
        report();
        // Far faster than any reader, yet the log stays small enough to be
        // checked whole after each of hundreds of kills.
        std::this_thread::sleep_for(std::chrono::microseconds(kWritePauseUs));
    }
    StopLogWriter();
    report();
    if (reported < first + count) {
        std::fprintf(stderr, "%ld lines not written\n", first + count - reported);
    }
    return 0;
}

// Holds the log's locks, as an instance does while it appends or folds,
// until standard input ends.
int HoldLocks() {
    const LogFiles files = LogFilesBeside(Beside(kLogFileName));
    constexpr unsigned kLongestWaitMs = 60'000;
    const FileId append = AcquireNamedLock(files.appendLock, kLongestWaitMs);
    const FileId fold = AcquireNamedLock(files.foldLock, kLongestWaitMs);
    if (append == kNoFile || fold == kNoFile) {
        std::printf("not held\n");
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    ReleaseNamedLock(fold);
    ReleaseNamedLock(append);
    std::printf("released\n");
    return 0;
}

// Tells whether another instance holds the append lock now.
int ProbeLock() {
    const FileId lock = AcquireNamedLock(LogFilesBeside(Beside(kLogFileName)).appendLock, 0);
    std::printf("%s\n", lock == kNoFile ? "held" : "free");
    if (lock != kNoFile) {
        ReleaseNamedLock(lock);
    }
    return 0;
}

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The number of the newest stress line in log.txt, or -1.
long NewestLoggedLine() {
    OpenResult opened;
    const FileId file = OpenReadShared(Beside(u"log.txt"), opened);
    if (file == kNoFile) {
        return -1;
    }
    char16_t head[32] = {};
    const std::int64_t got = ReadBytes(file, head, sizeof head - sizeof(char16_t));
    CloseFileId(file);
    long number = 0;
    std::int64_t i = 0;
    for (; i < got / 2 && head[i] >= u'0' && head[i] <= u'9'; ++i) {
        number = number * 10 + (head[i] - u'0');
    }
    return i > 0 && i < got / 2 && head[i] == u',' ? number : -1;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// A reader scanning every `periodMs`: each line through PrependLogLine, with
// the worker or, as before it, folded at once; a watcher notes when log.txt
// first shows each line.
int ScanLoop(long count, long periodMs, bool worker) {
    if (worker) {
        StartLogWriter(StationLogFiles(), 0);
    }
    std::vector<Clock::time_point> appended(static_cast<std::size_t>(count));
    std::vector<double> durable, flushed, afterShown, lag;
    std::atomic<long> written{0};
    std::atomic<bool> done{false};
    std::vector<Clock::time_point> shown(static_cast<std::size_t>(count));
    std::thread watcher([&] {
        long seen = 0;
        std::optional<Clock::time_point> givingUp;
        while (seen < count && !(givingUp && Clock::now() > *givingUp)) {
            if (done && !givingUp) {
                givingUp = Clock::now() + std::chrono::seconds(2);
            }
            const long newest = std::min(NewestLoggedLine(), written.load());
            for (; seen < newest; ++seen) {
                shown[static_cast<std::size_t>(seen)] = Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const LogWriterStats before = ReadLogWriterStats();
    const std::uint64_t storageBefore = StorageBytesWritten();
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(periodMs * i));
        const Clock::time_point t0 = Clock::now();
        appended[static_cast<std::size_t>(i)] = t0;
        PrependLogLine(StressLine(i + 1));
        durable.push_back(Milliseconds(Clock::now() - t0));
        written = i + 1;
        const auto lines = static_cast<std::uint64_t>(i + 1);
        while (ReadLogWriterStats().linesFlushed - before.linesFlushed < lines) {
            WaitForLogProgress(1);
        }
        flushed.push_back(Milliseconds(Clock::now() - t0));
        // The window shows the count once the line is written: from then on
        // a power cut could still take it, until this moment.
        afterShown.push_back(flushed.back() - durable.back());
    }
    if (worker) {
        StopLogWriter();
    }
    done = true;
    watcher.join();
    for (long i = 0; i < count; ++i) { // a line still beside the log has no lag yet
        if (shown[static_cast<std::size_t>(i)] != Clock::time_point{}) {
            lag.push_back(Milliseconds(shown[static_cast<std::size_t>(i)] -
                                       appended[static_cast<std::size_t>(i)]));
        }
    }
    const LogWriterStats after = ReadLogWriterStats();
    const double storagePerLine =
        static_cast<double>(StorageBytesWritten() - storageBefore) / static_cast<double>(count);
    std::printf("{\"mode\":\"%s\",\"lines\":%ld,\"durableP50Ms\":%.3f,\"durableP99Ms\":%.3f,"
                "\"flushedP50Ms\":%.3f,\"flushedP99Ms\":%.3f,\"afterShownP50Ms\":%.3f,"
                "\"afterShownP99Ms\":%.3f,"
                "\"lagP50Ms\":%.1f,\"lagMaxMs\":%.1f,\"folds\":%llu,\"bytesPerLine\":%.0f,"
                "\"storagePerLine\":%.0f,\"lineBytes\":%zu,\"shownLines\":%zu}\n",
                worker ? "worker" : "inline", count, Percentile(durable, 0.5),
                Percentile(durable, 0.99), Percentile(flushed, 0.5), Percentile(flushed, 0.99),
                Percentile(afterShown, 0.5), Percentile(afterShown, 0.99), Percentile(lag, 0.5),
                Percentile(lag, 1.0), static_cast<unsigned long long>(after.folds - before.folds),
                static_cast<double>(after.bytesWritten - before.bytesWritten) /
                    static_cast<double>(count),
                storagePerLine, StressLine(count).size() * sizeof(char16_t), lag.size());
    return 0;
}

// One cycle of the write budget, sped up `speedup` times (the budget's bytes
// a second with it, so the spacing between rewrites shrinks by as much while
// each rewrite costs what it costs): scans from the end of one rewrite to
// the end of the next, the first due at once (the log is old).
int BudgetCycle(long periodMs, double speedup, std::size_t cycles) {
    // The longest lag is not sped up: no size measured reaches it, and a
    // rewrite, which is not sped up either, must not run into it.
    const FoldBudget budget = {kStationFoldBudget.bytesPerSecond * speedup,
                               kStationFoldBudget.maxLagSeconds};
    StartLogWriter(StationLogFiles(), 0, budget);
    struct Mark {
        Clock::time_point at;
        long scans;
        LogWriterStats stats;
        std::uint64_t storage;
    };
    std::vector<Mark> ends; // at the end of each rewrite
    const Clock::time_point start = Clock::now();
    long scans = 0;
    while (ends.size() < cycles + 1) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(periodMs * scans));
        PrependLogLine(StressLine(++scans));
        const LogWriterStats stats = ReadLogWriterStats();
        if (stats.folds > ends.size()) {
            ends.push_back({Clock::now(), scans, stats, StorageBytesWritten()});
        }
    }
    StopLogWriter();
    const Mark& a = ends[0];
    const Mark& b = ends.back();
    const double cycle = std::chrono::duration<double>(b.at - a.at).count();
    const double rewrite = b.stats.rewriteSeconds - a.stats.rewriteSeconds;
    std::printf("{\"cycleSeconds\":%.3f,\"rewriteSeconds\":%.3f,\"scans\":%ld,"
                "\"writerBytes\":%llu,\"storageBytes\":%llu,\"periodMs\":%ld,\"speedup\":%.3f}\n",
                cycle, rewrite, b.scans - a.scans,
                static_cast<unsigned long long>(b.stats.bytesWritten - a.stats.bytesWritten),
                static_cast<unsigned long long>(b.storage - a.storage), periodMs, speedup);
    return 0;
}

// Copies log.txt to log.copy in chunks and flushes it: the least any prepend
// must do, the floor the writer is measured against.
bool CopyFloor() {
    OpenResult opened;
    const FileId in = OpenReadShared(Beside(u"log.txt"), opened);
    const FileId out = CreateWriteShared(Beside(u"log.copy"));
    if (in == kNoFile || out == kNoFile) {
        return false;
    }
    std::vector<char> chunk(kChunkBytes);
    std::int64_t got;
    bool ok = true;
    while (ok && (got = ReadBytes(in, chunk.data(), chunk.size())) > 0) {
        ok = WriteBytes(out, chunk.data(), static_cast<std::size_t>(got));
    }
    ok = FlushToDisk(out) && ok;
    CloseFileId(in);
    CloseFileId(out);
    return ok;
}

// A plain sequential read of log.txt, as `cat` does.
bool ReadLog() {
    OpenResult opened;
    const FileId in = OpenReadShared(Beside(u"log.txt"), opened);
    if (in == kNoFile) {
        return false;
    }
    std::vector<char> chunk(kChunkBytes * 4);
    std::int64_t got;
    while ((got = ReadBytes(in, chunk.data(), chunk.size())) > 0) {
    }
    CloseFileId(in);
    return got == 0;
}

// The obvious method: the whole old log in memory, then one new file.
bool NaiveOnce() {
    const std::u16string log = Beside(u"log.txt");
    OpenResult opened;
    const FileId in = OpenReadShared(log, opened);
    if (in == kNoFile) {
        return false;
    }
    std::vector<char> all;
    std::vector<char> chunk(kChunkBytes);
    std::int64_t got;
    while ((got = ReadBytes(in, chunk.data(), chunk.size())) > 0) {
        all.insert(all.end(), chunk.begin(), chunk.begin() + got);
    }
    CloseFileId(in);
    const std::u16string line = StressLine(0);
    const std::u16string temp = log + u".naive";
    const FileId out = CreateWriteShared(temp);
    bool ok = out != kNoFile && WriteBytes(out, line.data(), line.size() * 2) &&
              WriteBytes(out, all.data(), all.size());
    ok = out != kNoFile && FlushToDisk(out) && ok;
    if (out != kNoFile) {
        CloseFileId(out);
    }
    return ok && RenameOver(temp, log);
}

int Timed(const char* what, bool (*step)()) {
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    try {
        ok = step();
    } catch (const std::bad_alloc&) {
        ok = false; // the naive method cannot hold a large log in a 32-bit process
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"step\":\"%s\",\"ok\":%s,\"seconds\":%.6f,\"peakBytes\":%llu}\n", what,
                ok ? "true" : "false", seconds, static_cast<unsigned long long>(PeakMemoryBytes()));
    return ok ? 0 : 1;
}

// The recovery of a start, timed: what an earlier run left beside the log
// folded into it.
bool FoldOnce() {
    RecoverLogFile(0);
    return !HasUnfoldedLines(LogFilesBeside(Beside(kLogFileName)));
}

bool PrependOnce() {
    PrependLogLine(StressLine(0));
    return CountPendingLogLines() == 0;
}

} // namespace

int main(int argc, char** argv) {
    UseLogFiles(StationLogFiles()); // the log beside the tool, as a station's beside its exe
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && (argc == 4 || argc == 5)) {
        constexpr double kMsPerSecond = 1000.0;
        const double maxLag =
            argc == 5 ? std::atof(argv[4]) / kMsPerSecond : kStationFoldBudget.maxLagSeconds;
        return Write(std::atol(argv[2]), std::atol(argv[3]), maxLag);
    }
    if (command == "scan-loop" && argc == 5) {
        return ScanLoop(std::atol(argv[2]), std::atol(argv[3]), std::string(argv[4]) == "worker");
    }
    if (command == "budget-cycle" && argc == 5) {
        return BudgetCycle(std::atol(argv[2]), std::atof(argv[3]),
                           static_cast<std::size_t>(std::max(1L, std::atol(argv[4]))));
    }
    if (command == "recover") {
        // A driver that kills the recovery times the kill from the first line.
        std::printf("recovering\n");
        std::fflush(stdout);
        RecoverLogFile(0);
        std::printf("recovered\n");
        if (const std::uint64_t torn = ReadLogWriterStats().tornLines; torn > 0) {
            std::printf("%llu torn lines left out\n", static_cast<unsigned long long>(torn));
        }
        std::fflush(stdout);
        return 0;
    }
    if (command == "fold-once") {
        return Timed("fold", FoldOnce);
    }
    if (command == "prepend-once") {
        return Timed("prepend", PrependOnce);
    }
    if (command == "copy-floor") {
        return Timed("copy-floor", CopyFloor);
    }
    if (command == "read-log") {
        return Timed("read-log", ReadLog);
    }
    if (command == "naive-once") {
        return Timed("naive", NaiveOnce);
    }
    if (command == "hold" && argc == 3) {
        OpenResult opened;
        const FileId held = OpenReadShared(Beside(u"log.txt"), opened);
        std::printf("holding\n");
        std::fflush(stdout);
        SleepMilliseconds(static_cast<unsigned>(std::atol(argv[2]) * 1000));
        if (held != kNoFile) {
            CloseFileId(held);
        }
        return 0;
    }
    if (command == "hold-lock") {
        return HoldLocks();
    }
    if (command == "probe-lock") {
        return ProbeLock();
    }
    if (command == "baseline") {
        return Timed("baseline", [] { return true; });
    }
    std::fprintf(
        stderr,
        "usage: log_tool write COUNT FIRST [LAG_MS] | recover | fold-once | prepend-once | "
        "copy-floor | "
        "naive-once |\n"
        "                scan-loop COUNT PERIOD_MS worker|inline | budget-cycle PERIOD_MS SPEEDUP "
        "|\n"
        "                hold SECONDS | hold-lock | probe-lock\n");
    return 2;
}
