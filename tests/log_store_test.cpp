// The durable append and the fold: every state that a kill can leave beside
// the log is folded into it with each line exactly once.
#include "common/text.h"
#include "eventlog/event_log.h"
#include "common/file_io.h"
#include "eventlog/log_store.h"
#include "eventlog/log_writer.h"
#include "settings/log_bound.h"

#include "tests/test_folder.h"

#include <gtest/gtest.h>

#include <chrono>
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
         {{"log.txt.folded", kL2 + kL3}, {"log.txt.journal", kL3 + kL2 + kL1}},
         kL3 + kL2},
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
    StartLogWriter(0);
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
    StartLogWriter(0);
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
    StartLogWriter(0, kTestBudget);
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
    StartLogWriter(0);
    PrependLogLine(kL1);
    StopLogWriter(); // no rewrite of a big log at exit, but every line on the disk
    EXPECT_TRUE(EveryLineFlushed());
    EXPECT_EQ(Log(), old);
    EXPECT_EQ(ReadFileBytes(Beside("log.txt.pending")), Utf16LeBytes(kL1));

    // The next start finds the log unchanged for long: the budget allows a
    // rewrite at once.
    SetModifiedAgo(LogPath(), std::chrono::hours(2));
    StartLogWriter(0);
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
    StartLogWriter(0, FoldBudget{1.0, 0.5}); // spacing: the longest lag, 0.5 s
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
    StartLogWriter(0, FoldBudget{1.0, 1.0}); // spacing: the longest lag, 1 s
    PrependLogLine(kL2);
    EXPECT_TRUE(Eventually([&] { return Log() == Utf16LeBytes(kL2 + kL1); }));
}

TEST_F(LogWriterTest, WhatCouldNotBeFoldedArrivesOnTheRetryTimerAlone) {
    Put("log.txt", kL1);
    std::filesystem::create_directory(Beside("log.txt.new"));
    StartLogWriter(0);
    PrependLogLine(kL2);
    const LogCatchUp request = RequestLogCatchUp();
    EXPECT_TRUE(Eventually(
        [&] { return LogCaughtUp(request); })); // gave up: the caller does not wait for ever
    EXPECT_EQ(Log(), Utf16LeBytes(kL1));
    std::filesystem::remove(Beside("log.txt.new"));
    EXPECT_TRUE(Eventually([&] { return Log() == Utf16LeBytes(kL2 + kL1); })); // no new line needed
}

} // namespace
