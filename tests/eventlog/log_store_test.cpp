// The durable append and the fold: every state that a kill can leave beside
// the log is folded into it with each line exactly once.
#include "base/text.h"
#include "eventlog/event_log.h"
#include "os/file_io.h"
#include "eventlog/writer/log_store.h"
#include "eventlog/writer/log_writer.h"
#include "settings/log_bound.h"

#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

const std::u16string kL1 = u"1,A,2020/09/17 10:00:01\n";
const std::u16string kL2 = u"2,A,2020/09/17 10:00:02\n";
const std::u16string kL3 = u"3,A,2020/09/17 10:00:03\n";
const std::u16string kL4 = u"reset,,2020/09/17 10:00:04\n";

class LogStoreTest : public ExeFolderTest {
  protected:
    LogFiles Files() const { return LogFilesBeside(LogPath().u16string()); }
    void Put(const char* name, const std::u16string& text) const {
        WriteFileBytes(Beside(name), Utf16LeBytes(text));
    }
    std::string Log() const { return ReadFileBytes(LogPath()); }
    void ExpectNothingLeftBesideTheLog() const {
        for (const char* name : {"log.txt.pending", "log.txt.folding", "log.txt.folded",
                                 "log.txt.journal", "log.txt.new"}) {
            EXPECT_FALSE(std::filesystem::exists(Beside(name))) << name;
        }
    }
};

TEST_F(LogStoreTest, EveryStateAKillLeavesIsFoldedWithEachLineOnce) {
    // Files as a kill at each step of a fold leaves them; lines in the
    // pending and folding files are oldest first, the log newest first.
    struct File {
        const char* name;
        std::u16string text;
    };
    struct Row {
        const char* step;
        std::vector<File> files;
        std::u16string expected;
    };
    const std::u16string half = kL3.substr(0, 7);
    const Row rows[] = {
        {"lines appended, not yet captured",
         {{"log.txt", kL1}, {"log.txt.pending", kL2 + kL3}},
         kL3 + kL2 + kL1},
        {"an append cut short", {{"log.txt", kL1}, {"log.txt.pending", kL2 + half}}, kL2 + kL1},
        {"captured, new log half written",
         {{"log.txt", kL1}, {"log.txt.folding", kL2 + kL3}, {"log.txt.new", kL3}},
         kL3 + kL2 + kL1},
        {"captured, and more appended since",
         {{"log.txt", kL1}, {"log.txt.folding", kL2}, {"log.txt.pending", kL3 + kL4}},
         kL4 + kL3 + kL2 + kL1},
        {"journal committed, captured lines not yet marked folded",
         {{"log.txt", kL1}, {"log.txt.folding", kL2 + kL3}, {"log.txt.journal", kL3 + kL2 + kL1}},
         kL3 + kL2 + kL1},
        {"journal committed and marked folded",
         {{"log.txt", kL1}, {"log.txt.folded", kL2}, {"log.txt.journal", kL2 + kL1}},
         kL2 + kL1},
        {"log half rewritten in place from the journal",
         {{"log.txt", kL2.substr(0, 5)}, {"log.txt.folded", kL2}, {"log.txt.journal", kL2 + kL1}},
         kL2 + kL1},
        {"journal replayed, folded mark not yet removed",
         {{"log.txt", kL2 + kL1}, {"log.txt.folded", kL2}},
         kL2 + kL1},
        // Someone removed the log while its rewrite waited: it stays removed,
        // and only the lines it never held start the new one.
        {"log deleted by hand while a journal waits",
         {{"log.txt.folding", kL2 + kL3}, {"log.txt.journal", kL3 + kL2 + kL1}},
         kL3 + kL2},
        // FAT replaces a file by removing it and then renaming the new one:
        // cut between the two, the journal is the log.
        {"log replaced by a removal and a rename, cut between them",
         {{"log.txt.folded", kL2 + kL3}, {"log.txt.journal", kL3 + kL2 + kL1}},
         kL3 + kL2 + kL1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        for (const File& file : row.files) {
            Put(file.name, file.text);
        }
        RecoverLogFile(0);
        EXPECT_EQ(Log(), Utf16LeBytes(row.expected));
        ExpectNothingLeftBesideTheLog();
        RecoverLogFile(0); // a second recovery changes nothing
        EXPECT_EQ(Log(), Utf16LeBytes(row.expected));
    }
}

TEST_F(LogStoreTest, AppendCutsALineThatACrashLeftHalfWritten) {
    struct Row {
        const char* name;
        std::string before;
    };
    const std::string whole = Utf16LeBytes(kL1);
    const Row rows[] = {{"complete", whole},
                        {"half a line", whole + Utf16LeBytes(kL2.substr(0, 5))},
                        {"half a code unit", whole + "x"},
                        {"nothing whole", Utf16LeBytes(kL2.substr(0, 5))}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool keepsFirst = row.before.size() >= whole.size();
        WriteFileBytes(Beside("log.txt.pending"), row.before);
        ASSERT_TRUE(AppendPendingLines(Files(), kL3));
        EXPECT_EQ(ReadFileBytes(Beside("log.txt.pending")),
                  (keepsFirst ? whole : std::string()) + Utf16LeBytes(kL3));
    }
}

// A power cut that wrote a later page of waiting lines and not an earlier
// one leaves zeros run into a later line's end: no such line reaches the log.
TEST_F(LogStoreTest, ALineAPowerCutToreIsLeftOutOfTheLogAndCounted) {
    Put("log.txt", kL1);
    const std::u16string torn = std::u16string(300, u'\0') + kL2.substr(10);
    Put("log.txt.pending", kL2 + torn + kL3 + u"1,a scan with a , and (null),(null)\n");
    FoldReport report;
    const LogFiles files = Files();
    report = FoldLog(files, 0, [&] { CapturePendingLines(files); });
    EXPECT_EQ(report.result, FoldResult::UpToDate);
    EXPECT_EQ(report.tornLines, 1u);
    EXPECT_EQ(Log(), Utf16LeBytes(u"1,a scan with a , and (null),(null)\n" + kL3 + kL2 + kL1));
}

// A rewrite is stopped between two chunks, as at exit: its new file goes,
// the lines wait where they were, and the next fold brings them.
TEST_F(LogStoreTest, ARewriteStoppedBetweenChunksLeavesItsLinesForTheNextFold) {
    const std::string old(3 << 20, 'x'); // three chunks of the copy
    WriteFileBytes(LogPath(), old);
    Put("log.txt.pending", kL1);
    const LogFiles files = Files();
    int chunks = 0;
    const FoldReport stopped = FoldLog(
        files, 0, [&] { CapturePendingLines(files); }, [&] { return ++chunks < 2; });
    EXPECT_EQ(stopped.result, FoldResult::Failed);
    EXPECT_EQ(chunks, 2);
    EXPECT_EQ(Log(), old);
    EXPECT_FALSE(std::filesystem::exists(Beside("log.txt.new")));
    EXPECT_EQ(ReadFileBytes(Beside("log.txt.folding")), Utf16LeBytes(kL1));

    EXPECT_EQ(FoldLog(files, 0, [] {}).result, FoldResult::UpToDate);
    EXPECT_EQ(Log(), Utf16LeBytes(kL1) + old);
    ExpectNothingLeftBesideTheLog();
}

// The fold streams the waiting lines newest first: lines longer than a
// chunk of the copy, and lines across two chunks, come out whole.
TEST_F(LogStoreTest, WaitingLinesOfAnyLengthFoldNewestFirstWhole) {
    const std::u16string longLine = u"1," + std::u16string(700'000, u'7') + u",(null)\n";
    std::vector<std::u16string> lines;
    for (int i = 0; i < 40'000; ++i) { // about 1.9 MB: across the chunks
        lines.push_back(FormatDecimal(i) + u",A,2020/09/17 10:00:00\n");
    }
    lines.push_back(longLine);
    std::u16string waiting;
    std::u16string expected;
    for (const std::u16string& line : lines) {
        waiting += line;
    }
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        expected += *line;
    }
    Put("log.txt", kL1);
    Put("log.txt.pending", waiting);
    const LogFiles files = Files();
    EXPECT_EQ(FoldLog(files, 0, [&] { CapturePendingLines(files); }).result, FoldResult::UpToDate);
    EXPECT_EQ(Log(), Utf16LeBytes(expected + kL1));
}

// The platform's file operations that keep names durable: a folder flush,
// and the identity that tells a pending file from the next one.
TEST_F(LogStoreTest, FilesAreToldApartAndTheirFolderIsFlushed) {
    Put("log.txt.pending", kL1);
    Put("log.txt.folding", kL1);
    const auto identity = [this](const char* name) {
        OpenResult opened = OpenResult::Failed;
        const FileId file = OpenReadShared(Beside(name).u16string(), opened);
        FileIdentity identity;
        const bool known = file != kNoFile && IdentifyFile(file, identity);
        if (file != kNoFile) {
            CloseFileId(file);
        }
        return known ? std::optional<FileIdentity>(identity) : std::nullopt;
    };
    const auto pending = identity("log.txt.pending");
    if (pending) { // a platform that cannot tell files apart flushes the folder every time
        EXPECT_EQ(pending, identity("log.txt.pending"));
        EXPECT_NE(pending, identity("log.txt.folding"));
    }
    EXPECT_TRUE(FlushFolderOf(Beside("log.txt.pending").u16string()));
    EXPECT_FALSE(FlushFolderOf((folder_ / "gone" / "log.txt").u16string()));
}

TEST_F(LogStoreTest, ALineThatCannotReachTheLogIsDurableAndArrivesLater) {
    Put("log.txt", kL1);
    // A directory where the new log would go: the log cannot be rewritten.
    std::filesystem::create_directory(Beside("log.txt.new"));
    PrependLogLine(kL2);
    EXPECT_EQ(Log(), Utf16LeBytes(kL1));
    EXPECT_EQ(CountPendingLogLines(), 0u); // durable beside the log, not in memory
    EXPECT_TRUE(HasUnfoldedLines(Files()));

    std::filesystem::remove(Beside("log.txt.new"));
    PrependLogLine(kL3);
    EXPECT_EQ(Log(), Utf16LeBytes(kL3 + kL2 + kL1));
    ExpectNothingLeftBesideTheLog();
}

TEST_F(LogStoreTest, WithNoRoomEvenForTheLineItWaitsInMemory) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a symbolic link that leads nowhere, which Wine cannot make";
#endif
    // Nothing can be created beside the log at all: the pending file's name
    // leads nowhere, as on a full disk.
    std::filesystem::create_symlink(folder_ / "gone" / "pending", Beside("log.txt.pending"));
    PrependLogLine(kL1);
    EXPECT_EQ(CountPendingLogLines(), 1u);
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    std::filesystem::remove(Beside("log.txt.pending"));
    PrependLogLine(kL2);
    EXPECT_EQ(CountPendingLogLines(), 0u);
    EXPECT_EQ(Log(), Utf16LeBytes(kL2 + kL1));
}

class LogBoundTest : public LogStoreTest {};

TEST_F(LogBoundTest, StoredValuesGiveABoundOrNone) {
    struct Row {
        const char* stored; // nullptr: no key
        std::uint64_t bytes;
    };
    const Row rows[] = {{nullptr, 0},
                        {"0", 0},
                        {"abc", 0},
                        {"-5", 0},
                        {"1", 1 << 20},
                        {"3", 3 << 20},
                        {"2147483647", 2147483647ull << 20}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored ? row.stored : "absent");
        g_fake.ini.clear();
        if (row.stored != nullptr) {
            const std::string text = row.stored;
            g_fake.ini[Beside("setting.ini").u16string()][u"setting/maxlogmb"] =
                std::u16string(text.begin(), text.end());
        }
        EXPECT_EQ(LoadLogBound(), row.bytes);
    }
}

TEST_F(LogBoundTest, ALogThatWouldGrowPastTheBoundIsArchivedFirst) {
    const std::string old = Utf16LeBytes(std::u16string(1 << 19, u'x')); // exactly 1 MiB
    WriteFileBytes(LogPath(), old);
    FoldLog(Files(), 0, [] {}); // no bound: nothing happens to it
    Put("log.txt.pending", kL1);
    FoldLog(Files(), 1 << 20, [this] { CapturePendingLines(Files()); });
    const auto archive = Beside("log-20200917-100530.txt");
    EXPECT_EQ(ReadFileBytes(archive), old);
    EXPECT_EQ(Log(), Utf16LeBytes(kL1));

    // An archive of the same second is never overwritten: the log then grows
    // past the bound until a later fold.
    WriteFileBytes(LogPath(), old);
    Put("log.txt.pending", kL2);
    FoldLog(Files(), 1 << 20, [this] { CapturePendingLines(Files()); });
    EXPECT_EQ(ReadFileBytes(archive), old);
    EXPECT_EQ(Log(), Utf16LeBytes(kL2) + old);
    ExpectNothingLeftBesideTheLog();
}

// Waits until `done`, or a minute: long enough for any machine, under
// valgrind or emulation, to do what takes a fraction of a second.
template <typename Condition> bool Eventually(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class LogWriterTest : public LogStoreTest {
  protected:
    void TearDown() override {
        StopLogWriter();
        LogStoreTest::TearDown();
    }
    // Waits, as View Log does, until the log holds every line so far.
    bool CatchUp() const {
        const LogCatchUp request = RequestLogCatchUp();
        return Eventually([&] { return LogCaughtUp(request); });
    }
};

TEST_F(LogWriterTest, TheWorkerFoldsEveryLineInOrderAndStopsUpToDate) {
    Put("log.txt.pending", kL1); // left by an earlier run
    StartLogWriter(StationLogFiles(), 0);
    PrependLogLine(kL2);
    ASSERT_TRUE(CatchUp());
    EXPECT_EQ(Log(), Utf16LeBytes(kL2 + kL1));
    PrependLogLine(kL3);
    PrependLogLine(kL4);
    StopLogWriter();
    EXPECT_EQ(Log(), Utf16LeBytes(kL4 + kL3 + kL2 + kL1));
    ExpectNothingLeftBesideTheLog();
}

TEST_F(LogWriterTest, LinesArrivingDuringARewriteShareTheNext) {
    WriteFileBytes(LogPath(), std::string(20'000'000, 'x'));
    StartLogWriter(StationLogFiles(), 0);
    ASSERT_TRUE(CatchUp());
    const LogWriterStats before = ReadLogWriterStats();
    std::u16string expected;
    constexpr int kLines = 20;
    for (int i = 0; i < kLines; ++i) {
        const std::u16string line = FormatDecimal(i) + u",A,2020/09/17 10:00:00\n";
        PrependLogLine(line);
        expected = line + expected;
    }
    ASSERT_TRUE(CatchUp());
    EXPECT_LE(ReadLogWriterStats().folds - before.folds, 3u);
    EXPECT_EQ(ReadFileBytes(LogPath()).substr(0, expected.size() * 2), Utf16LeBytes(expected));
}

bool EveryLineFlushed() {
    const LogWriterStats stats = ReadLogWriterStats();
    return stats.linesFlushed == stats.linesWritten;
}

void SetModifiedAgo(const std::filesystem::path& path, std::chrono::seconds ago) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - ago);
}

// A 20 MB log is rewritten at most every 2 s; no line waits past 30 s.
constexpr FoldBudget kTestBudget = {10e6, 30.0};
constexpr std::size_t kBigLogBytes = 20'000'000;

TEST_F(LogWriterTest, ABigLogIsRewrittenOnlyAsTheBudgetAllowsAndItsLinesWaitDurableBesideIt) {
    WriteFileBytes(LogPath(), std::string(kBigLogBytes, 'x')); // rewritten just now
    const auto rewritten = std::chrono::steady_clock::now();
    StartLogWriter(StationLogFiles(), 0, kTestBudget);
    const LogWriterStats before = ReadLogWriterStats();
    PrependLogLine(kL1);
    PrependLogLine(kL2);
    ASSERT_TRUE(Eventually(EveryLineFlushed));
    ASSERT_TRUE(Eventually([&] { return Log().size() > kBigLogBytes; }));
    const auto arrived = std::chrono::steady_clock::now();
    // Not before the log's own time plus its spacing (less a file time's
    // coarseness), and both lines in one rewrite.
    EXPECT_GE(arrived - rewritten, std::chrono::milliseconds(1500));
    EXPECT_EQ(Log(), Utf16LeBytes(kL2 + kL1) + std::string(kBigLogBytes, 'x'));
    EXPECT_EQ(ReadLogWriterStats().folds - before.folds, 1u);
}

TEST_F(LogWriterTest, ClosingWithABigLogKeepsItsLinesBesideItForTheNextStart) {
    const std::string old(kExitFoldMaxBytes + 2, 'x');
    WriteFileBytes(LogPath(), old);
    StartLogWriter(StationLogFiles(), 0);
    PrependLogLine(kL1);
    StopLogWriter(); // no rewrite of a big log at exit, but every line on the disk
    EXPECT_TRUE(EveryLineFlushed());
    EXPECT_EQ(Log(), old);
    EXPECT_EQ(ReadFileBytes(Beside("log.txt.pending")), Utf16LeBytes(kL1));

    // The next start finds the log unchanged for long: the budget allows a
    // rewrite at once.
    SetModifiedAgo(LogPath(), std::chrono::hours(2));
    StartLogWriter(StationLogFiles(), 0);
    EXPECT_TRUE(Eventually([&] { return Log().size() > old.size(); }));
    EXPECT_EQ(Log(), Utf16LeBytes(kL1) + old);
    StopLogWriter();
    ExpectNothingLeftBesideTheLog();
}

TEST_F(LogWriterTest, TheLongestLagCountsFromTheOldestLineNotYetTaken) {
    // Lines come all the time, so some always wait: each rewrite must still
    // wait for the longest lag, counted from the first line after the last
    // rewrite took its lines, not from the first line of all.
    Put("log.txt", kL1);
    StartLogWriter(StationLogFiles(), 0, FoldBudget{1.0, 0.5}); // spacing: the longest lag, 0.5 s
    const LogWriterStats before = ReadLogWriterStats();
    const auto began = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - began < std::chrono::seconds(3)) {
        PrependLogLine(kL2);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_LE(ReadLogWriterStats().folds - before.folds,
              static_cast<std::uint64_t>(seconds / 0.5) + 2);
}

TEST_F(LogWriterTest, ALogDatedInTheFutureStillTakesItsLinesWithinTheLongestLag) {
    // The clock was set back: the log seems rewritten just now at every look.
    Put("log.txt", kL1);
    SetModifiedAgo(LogPath(), -std::chrono::hours(24));
    StartLogWriter(StationLogFiles(), 0, FoldBudget{1.0, 1.0}); // spacing: the longest lag, 1 s
    PrependLogLine(kL2);
    EXPECT_TRUE(Eventually([&] { return Log() == Utf16LeBytes(kL2 + kL1); }));
}

TEST_F(LogWriterTest, WhatCouldNotBeFoldedArrivesOnTheRetryTimerAlone) {
    Put("log.txt", kL1);
    std::filesystem::create_directory(Beside("log.txt.new"));
    StartLogWriter(StationLogFiles(), 0);
    PrependLogLine(kL2);
    const LogCatchUp request = RequestLogCatchUp();
    EXPECT_TRUE(Eventually(
        [&] { return LogCaughtUp(request); })); // gave up: the caller does not wait for ever
    EXPECT_EQ(Log(), Utf16LeBytes(kL1));
    std::filesystem::remove(Beside("log.txt.new"));
    EXPECT_TRUE(Eventually([&] { return Log() == Utf16LeBytes(kL2 + kL1); })); // no new line needed
}

// Nothing can be written beside the log, as on a disk that stays full:
// the lines wait in memory, the window is told, the worker tries again
// after a pause that grows instead of at once, View Log does not wait for
// them, and once there is room they arrive by themselves.
TEST_F(LogWriterTest, LinesWithNoRoomAreTriedAgainAfterGrowingPausesAndArriveOnceThereIsRoom) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a symbolic link that leads nowhere, which Wine cannot make";
#endif
    static std::atomic<int> told = 0;
    told = 0;
    SetLogWaitingListener([] { ++told; });
    Put("log.txt", kL1);
    std::filesystem::create_symlink(folder_ / "gone" / "pending", Beside("log.txt.pending"));
    StartLogWriter(StationLogFiles(), 0);
    const LogWriterStats before = ReadLogWriterStats();
    const auto began = std::chrono::steady_clock::now();
    PrependLogLine(kL2);
    EXPECT_EQ(CountPendingLogLines(), 1u);
    EXPECT_EQ(told, 1);
    const LogCatchUp request = RequestLogCatchUp();
    EXPECT_TRUE(Eventually([&] { return LogCaughtUp(request); }));
    EXPECT_EQ(CountPendingLogLines(), 1u);

    constexpr std::uint64_t kTries = 4;
    ASSERT_TRUE(Eventually(
        [&] { return ReadLogWriterStats().appendFailures - before.appendFailures >= kTries; }));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // Pauses of 0.1, 0.2, 0.4 s ... : tries ever fewer, where a worker
    // that tried at once would have made thousands.
    const double mostTries = 3 + std::log2(1 + seconds / 0.1);
    EXPECT_LE(static_cast<double>(ReadLogWriterStats().appendFailures - before.appendFailures),
              mostTries);

    std::filesystem::remove(Beside("log.txt.pending"));
    EXPECT_TRUE(Eventually([&] { return CountPendingLogLines() == 0; }));
    EXPECT_EQ(told, 2);
    ASSERT_TRUE(CatchUp());
    EXPECT_EQ(Log(), Utf16LeBytes(kL2 + kL1));
    SetLogWaitingListener(nullptr);
}

// The budget's idea of when the log was last rewritten, from a look at its
// time at each pass.
TEST(LogBudget, ALogsTimeCountsOnlyWhenItChangedAndThenBetweenTheLastLookAndNow) {
    using namespace std::chrono;
    const steady_clock::time_point t0 = steady_clock::now();
    constexpr std::int64_t kNow = 1'000'000'000'000;
    const auto status = [](std::int64_t modifiedNs, std::int64_t size) {
        return PathStatus{.exists = true, .size = size, .modifiedNs = modifiedNs, .index = 0};
    };
    // First look: the log's own age, but never later than now.
    const auto first = LookAgainAtLog(std::nullopt, status(kNow - 5'000'000'000, 10), kNow, t0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rewritten, t0 - seconds(5));
    const auto future = LookAgainAtLog(std::nullopt, status(kNow + 3600'000'000'000, 10), kNow, t0);
    EXPECT_EQ(future->rewritten, t0);

    struct Row {
        const char* what;
        std::int64_t modifiedNs, size;
        steady_clock::time_point expected;
    };
    const steady_clock::time_point t1 = t0 + seconds(10); // the next look
    const std::int64_t now1 = kNow + 10'000'000'000;
    const Row rows[] = {
        {"unchanged: not rewritten since", kNow - 5'000'000'000, 10, t0 - seconds(5)},
        {"unchanged though now dated in the future", kNow - 5'000'000'000, 10, t0 - seconds(5)},
        {"rewritten 2 s ago", now1 - 2'000'000'000, 20, t1 - seconds(2)},
        {"rewritten, dated an hour ahead: now", now1 + 3600'000'000'000, 20, t1},
        {"rewritten, dated a day back: at the last look", now1 - 86400'000'000'000, 20, t0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto look = LookAgainAtLog(first, status(row.modifiedNs, row.size), now1, t1);
        ASSERT_TRUE(look);
        EXPECT_EQ(look->rewritten, row.expected);
    }
    EXPECT_FALSE(LookAgainAtLog(first, PathStatus{}, now1, t1));
}

} // namespace
