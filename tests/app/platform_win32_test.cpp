// The Win32 definitions of the platform and file operations, against the real
// API (run under Wine or on Windows). Files go beside this test executable,
// as the program's go beside Quorvel.exe.
#include "common/app_state.h"
#include "common/module_path.h"
#include "common/platform.h"
#include "eventlog/event_log.h"
#include "settings/scan_interval.h"
#include "tests/support/file_bytes.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

fs::path ExeFolder() {
    wchar_t name[MAX_PATH];
    GetModuleFileNameW(nullptr, name, MAX_PATH);
    return fs::path(name).parent_path();
}

class BesideExeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RemoveAll();
        UseLogFiles(StationLogFiles());
    }
    void TearDown() override { RemoveAll(); }
    void RemoveAll() {
        for (const char* name : {"log.txt", "log.txt.new", "log.txt.journal", "setting.ini"}) {
            SetFileAttributesW((ExeFolder() / name).c_str(), FILE_ATTRIBUTE_NORMAL);
            std::error_code ignored;
            fs::remove(ExeFolder() / name, ignored);
        }
        DiscardPendingLogLines();
    }
    fs::path Beside(const char* name) { return ExeFolder() / name; }
};

TEST_F(BesideExeTest, ModuleFilePathIsBesideThisExecutable) {
    const auto path = BuildModuleFilePath(u"log.txt");
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::path(*path), Beside("log.txt"));
}

TEST_F(BesideExeTest, IntervalIsReadWithTheRangeRuleAndWrittenBack) {
    struct Row {
        const char* fileText; // nullptr: no file
        std::uint32_t expected;
    };
    const Row rows[] = {
        {nullptr, 800},
        {"[setting]\r\ninterval=1500\r\n", 1500},
        {"[setting]\r\ninterval=100\r\n", 100},
        {"[setting]\r\ninterval=10000\r\n", 10000},
        {"[setting]\r\ninterval=99\r\n", 800},
        {"[setting]\r\ninterval=10001\r\n", 800},
        {"[setting]\r\ninterval=abc\r\n", 800},
        {"[setting]\r\ninterval=-5\r\n", 800},
        {"[setting]\r\ninterval=99999999999999999999\r\n", 800},
        {"[other]\r\ninterval=1500\r\n", 800},
        {"\x01\x02garbage\xff\xfe\r\n[setting\r\n", 800},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fileText ? row.fileText : "(no file)");
        RemoveAll();
        if (row.fileText) {
            WriteFileBytes(Beside("setting.ini"), row.fileText);
        }
        g_scanState.scanIntervalMs = 1;
        LoadScanInterval();
        EXPECT_EQ(g_scanState.scanIntervalMs, row.expected);
    }

    RemoveAll();
    g_scanState.scanIntervalMs = 1500;
    SaveScanInterval();
    const std::string saved = ReadFileBytes(Beside("setting.ini"));
    EXPECT_NE(saved.find("[setting]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("interval=1500"), std::string::npos) << saved;
    g_scanState.scanIntervalMs = 1;
    LoadScanInterval();
    EXPECT_EQ(g_scanState.scanIntervalMs, 1500u);
}

TEST_F(BesideExeTest, TimestampIsTheLocalTime) {
    SYSTEMTIME before;
    GetLocalTime(&before);
    const auto stamp = FormatTimestamp();
    ASSERT_TRUE(stamp);
    ASSERT_EQ(stamp->size(), 19u);
    EXPECT_EQ(std::stoi(std::string(stamp->begin(), stamp->begin() + 4)), before.wYear);
}

TEST_F(BesideExeTest, PrependReplacesTheLogOnTheWindowsFileSystem) {
    const std::string old = "\x01\x02\x03"; // odd length, not text
    WriteFileBytes(Beside("log.txt"), old);
    PrependLogLine(u"reset,,2020/09/17 10:05:30\n");
    EXPECT_EQ(ReadFileBytes(Beside("log.txt")),
              Utf16LeBytes(u"reset,,2020/09/17 10:05:30\n") + old);
    EXPECT_FALSE(fs::exists(Beside("log.txt.new")));
}

TEST_F(BesideExeTest, LogHeldOpenByAViewerStillGetsItsLine) {
    WriteFileBytes(Beside("log.txt"), Utf16LeBytes(u"1,5,T0\n"));
    // A viewer that shares reading and writing but not delete: the log cannot
    // be replaced while it is open, only rewritten in place.
    const HANDLE viewer =
        CreateFileW(Beside("log.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    PrependLogLine(u"2,5,T1\n");
    CloseHandle(viewer);
    EXPECT_EQ(ReadFileBytes(Beside("log.txt")), Utf16LeBytes(u"2,5,T1\n1,5,T0\n"));
    EXPECT_FALSE(fs::exists(Beside("log.txt.journal")));
    EXPECT_EQ(CountPendingLogLines(), 0u);
}

TEST_F(BesideExeTest, LogLockedAgainstWritingKeepsEveryLineUntilItIsFree) {
    WriteFileBytes(Beside("log.txt"), Utf16LeBytes(u"1,5,T0\n"));
    const HANDLE holder = CreateFileW(Beside("log.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    PrependLogLine(u"2,5,T1\n");
    PrependLogLine(u"3,5,T2\n");
    EXPECT_EQ(ReadFileBytes(Beside("log.txt")), Utf16LeBytes(u"1,5,T0\n"));
    CloseHandle(holder);

    PrependLogLine(u"4,5,T3\n");
    EXPECT_EQ(ReadFileBytes(Beside("log.txt")), Utf16LeBytes(u"4,5,T3\n3,5,T2\n2,5,T1\n1,5,T0\n"));
    EXPECT_FALSE(fs::exists(Beside("log.txt.journal")));
}

TEST_F(BesideExeTest, ReadOnlyLogIsLeftIntactAndCatchesUpWhenWritable) {
    WriteFileBytes(Beside("log.txt"), Utf16LeBytes(u"1,5,T0\n"));
    SetFileAttributesW(Beside("log.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    PrependLogLine(u"2,5,T1\n");
    EXPECT_EQ(ReadFileBytes(Beside("log.txt")), Utf16LeBytes(u"1,5,T0\n"));
    SetFileAttributesW(Beside("log.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    PrependLogLine(u"3,5,T2\n");
    EXPECT_EQ(ReadFileBytes(Beside("log.txt")), Utf16LeBytes(u"3,5,T2\n2,5,T1\n1,5,T0\n"));
}

} // namespace
