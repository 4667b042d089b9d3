// Drives the real log writer from the command line, for the fault-injection,
// huge-log and benchmark runs. Works beside its own executable, as Quorvel
// does:
//
//   log_tool write COUNT FIRST   prepends lines FIRST.. and prints each number
//                                once its line is written
//   log_tool recover             completes an interrupted write, as a start does
//   log_tool prepend-once        one prepend; prints seconds and peak memory
//   log_tool copy-floor          copies log.txt to log.copy and flushes it
//   log_tool naive-once          reads the whole log into memory and rewrites it
//   log_tool hold SECONDS        keeps log.txt open, as a viewer might (under
//                                Wine any open handle stops a replace)
#include "common/app_state.h"
#include "eventlog/event_log.h"
#include "eventlog/log_file.h"
#include "tests/stress/process_stats.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

std::u16string StressLine(long number) {
    return FormatDecimal(number) + u",stress," + *FormatTimestamp() + u"\n";
}

std::u16string Beside(std::u16string_view name) {
    return *BuildModuleFilePath(name);
}

int Write(long count, long first) {
    RecoverLogFile();
    for (long i = first; i < first + count; ++i) {
        PrependLogLine(StressLine(i));
        if (CountPendingLogLines() != 0) {
            std::fprintf(stderr, "line %ld not written\n", i);
            return 1;
        }
        std::printf("%ld\n", i);
        std::fflush(stdout);
    }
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

bool PrependOnce() {
    PrependLogLine(StressLine(0));
    return CountPendingLogLines() == 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 4) {
        return Write(std::atol(argv[2]), std::atol(argv[3]));
    }
    if (command == "recover") {
        RecoverLogFile();
        return 0;
    }
    if (command == "prepend-once") {
        return Timed("prepend", PrependOnce);
    }
    if (command == "copy-floor") {
        return Timed("copy-floor", CopyFloor);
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
    if (command == "baseline") {
        return Timed("baseline", [] { return true; });
    }
    std::fprintf(
        stderr,
        "usage: log_tool write COUNT FIRST | recover | prepend-once | copy-floor | naive-once\n");
    return 2;
}
