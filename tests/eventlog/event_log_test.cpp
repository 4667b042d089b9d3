#include "base/text.h"
#include "base/utf16.h"
#include "eventlog/event_log.h"

#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

// Each kind as the writer composes it, and as every reader parses it back.
TEST(LogLine, ComposesEveryKindExactlyAndParsesItBack) {
    const std::optional<std::u16string> t = u"2020/09/17 10:05:30";
    struct Row {
        LogLineKind kind;
        const char16_t* count;
        const char16_t* scan;
        const char16_t* expected;
        std::int64_t parsedCount;
    };
    const Row rows[] = {
        {LogLineKind::Accepted, u"1", u"4901234567894", u"1,4901234567894,2020/09/17 10:05:30\n",
         1},
        {LogLineKind::Mismatch, u"1", u"4901234567893",
         u"error1 barcode difference,4901234567893,2020/09/17 10:05:30\n", 1},
        {LogLineKind::DoubleRead, u"12", u"1231",
         u"error12 double click,1231,2020/09/17 10:05:30\n", 12},
        {LogLineKind::Reset, u"", u"", u"reset,,2020/09/17 10:05:30\n", 0},
        {LogLineKind::Exit, u"", u"", u"Exit Apllication,,2020/09/17 10:05:30\n", 0},
        {LogLineKind::Accepted, u"3", u"a,b", u"3,a,b,2020/09/17 10:05:30\n", 3},
        {LogLineKind::Accepted, u"2147483647", u"", u"2147483647,,2020/09/17 10:05:30\n",
         2147483647},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(row.kind));
        const std::u16string line = ComposeLogLine(row.kind, row.count, row.scan, t);
        EXPECT_EQ(line, row.expected);
        const LogLine parsed = ParseLogLine(std::u16string_view(line).substr(0, line.size() - 1));
        EXPECT_EQ(parsed.kind, row.kind);
        EXPECT_EQ(parsed.count, row.parsedCount);
        EXPECT_EQ(parsed.scan, std::u16string_view(row.scan));
        EXPECT_EQ(parsed.stamp, *t);
    }
    const std::u16string untimed = ComposeLogLine(LogLineKind::Reset, {}, {}, std::nullopt);
    EXPECT_EQ(untimed, u"reset,,(null)\n");
    EXPECT_EQ(ParseLogLine(std::u16string_view(untimed).substr(0, untimed.size() - 1)).stamp,
              kMissingTimestamp);
    EXPECT_EQ(ComposeLogLine(LogLineKind::Unreadable, u"1", u"x", t), u"");
}

// The archive's name is made and recognised by the same rule.
TEST(LogLine, ArchiveNamesAreRecognisedAsMade) {
    EXPECT_EQ(ArchiveFileName({2024, 1, 2, 3, 4, 5}), u"log-20240102-030405.txt");
    EXPECT_TRUE(IsArchiveFileName(ArchiveFileName({2024, 12, 31, 23, 59, 59})));
    for (const std::u16string_view name :
         {u"log.txt", u"log-2024010-030405.txt", u"log-20240102-030405.txt.new",
          u"log-2024O102-030405.txt"}) {
        EXPECT_FALSE(IsArchiveFileName(name)) << Utf16ToUtf8(name);
    }
}

TEST(LogLine, TimestampIsZeroPaddedTo19Characters) {
    EXPECT_EQ(FormatTimestampOf({2020, 9, 17, 1, 15, 8}), u"2020/09/17 01:15:08");
    EXPECT_EQ(FormatTimestampOf({999, 1, 2, 0, 0, 0}), u"0999/01/02 00:00:00");
    EXPECT_EQ(FormatDecimal(-12), u"-12");
}

class PrependTest : public ExeFolderTest {};

TEST_F(PrependTest, FirstLineCreatesTheFileWithExactBytesAndNoByteOrderMark) {
    PrependLogLine(u"reset,,2020/09/17 10:05:30\n");
    const std::string bytes = ReadFileBytes(LogPath());
    ASSERT_EQ(bytes.size(), 54u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("r\0e\0", 4));
    EXPECT_EQ(bytes.substr(50), std::string("0\0\n\0", 4));
    EXPECT_EQ(bytes, Utf16LeBytes(u"reset,,2020/09/17 10:05:30\n"));
}

TEST_F(PrependTest, OldContentOfAnyBytesFollowsTheNewLineUnchanged) {
    struct Row {
        const char* name;
        std::size_t size;
    };
    // Odd sizes and non-text bytes: the log keeps what another program saved.
    const Row rows[] = {
        {"empty", 0}, {"one byte", 1}, {"odd", 4097}, {"over a copy chunk", 3'000'001}};
    std::mt19937 random(7);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string old(row.size, '\0');
        for (char& c : old) {
            c = static_cast<char>(random());
        }
        WriteFileBytes(LogPath(), old);
        PrependLogLine(u"1,X,2020/09/17 10:05:30\n");
        EXPECT_EQ(ReadFileBytes(LogPath()), Utf16LeBytes(u"1,X,2020/09/17 10:05:30\n") + old);
    }
    EXPECT_FALSE(std::filesystem::exists(Beside("log.txt.new")));
    EXPECT_FALSE(std::filesystem::exists(Beside("log.txt.journal")));
}

TEST_F(PrependTest, LeftoverJournalIsTheTruthAndIsReplayedFirst) {
    // A crash in the middle of rewriting the log in place: the journal is
    // complete, the log is half written.
    const std::string whole = Utf16LeBytes(u"2,5,2020/09/17 10:00:01\n1,5,2020/09/17 10:00:00\n");
    WriteFileBytes(Beside("log.txt.journal"), whole);
    WriteFileBytes(LogPath(), whole.substr(0, 11));

    PrependLogLine(u"3,5,2020/09/17 10:00:02\n");
    EXPECT_EQ(ReadFileBytes(LogPath()), Utf16LeBytes(u"3,5,2020/09/17 10:00:02\n") + whole);
    EXPECT_FALSE(std::filesystem::exists(Beside("log.txt.journal")));
}

TEST_F(PrependTest, RecoveryAtStartReplaysTheJournalAndDropsAStrayTemporary) {
    const std::string whole = Utf16LeBytes(u"1,5,2020/09/17 10:00:00\n");
    WriteFileBytes(Beside("log.txt.journal"), whole);
    WriteFileBytes(Beside("log.txt.new"), "half");
    RecoverLogFile(0);
    EXPECT_EQ(ReadFileBytes(LogPath()), whole);
    EXPECT_FALSE(std::filesystem::exists(Beside("log.txt.journal")));
    EXPECT_FALSE(std::filesystem::exists(Beside("log.txt.new")));
}

} // namespace
