// The supervisor's questions on one small floor made for them: a period
// that cuts batches, where codes were scanned, and the totals by day and by
// reference; each answer checked against the batch rows of the same floor.
#include "eventlog/contract/log_time.h"
#include "questions/period.h"
#include "questions/find_list.h"

#include "tests/report/report_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(Period, AWhenNamesTheSpanOfItsFields) {
    struct Row {
        std::u16string when;
        std::optional<std::pair<std::u16string, std::u16string>> span; // as the log writes them
    };
    using Span = std::pair<std::u16string, std::u16string>;
    const Row rows[] = {
        {u"2024/01/02 06:00:00", Span{u"2024/01/02 06:00:00", u"2024/01/02 06:00:00"}},
        {u"2024/01/02 22:30", Span{u"2024/01/02 22:30:00", u"2024/01/02 22:30:59"}},
        {u"2024/01/02 22", Span{u"2024/01/02 22:00:00", u"2024/01/02 22:59:59"}},
        {u"2024/01/02", Span{u"2024/01/02 00:00:00", u"2024/01/02 23:59:59"}},
        {u"2024/02", Span{u"2024/02/01 00:00:00", u"2024/02/29 23:59:59"}},
        {u"2023/02", Span{u"2023/02/01 00:00:00", u"2023/02/28 23:59:59"}},
        {u"2024/12", Span{u"2024/12/01 00:00:00", u"2024/12/31 23:59:59"}},
        {u"2024", Span{u"2024/01/01 00:00:00", u"2024/12/31 23:59:59"}},
        {u"2024/02/29", Span{u"2024/02/29 00:00:00", u"2024/02/29 23:59:59"}},
        {u"2023/02/29", std::nullopt},
        {u"2024/13", std::nullopt},
        {u"2024/00/10", std::nullopt},
        {u"2024/01/02 24", std::nullopt},
        {u"2024/01/02 23:60", std::nullopt},
        {u"2024-01-02", std::nullopt},
        {u"2024/1/2", std::nullopt},
        {u"2024/01/02 ", std::nullopt},
        {u"2024/01/02T06", std::nullopt},
        {u"", std::nullopt},
        {u"yesterday", std::nullopt},
        {u"\uFF12024/01/02", std::nullopt}, // a wide digit
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Utf16ToUtf8(row.when));
        const auto span = WhenSpan(row.when);
        ASSERT_EQ(span.has_value(), row.span.has_value());
        if (span) {
            EXPECT_EQ(SecondsStamp(span->first), row.span->first);
            EXPECT_EQ(SecondsStamp(span->second), row.span->second);
        }
    }
    const Period period{StampSeconds(u"2024/01/02 06:00:00"), StampSeconds(u"2024/01/02 21:59:59")};
    EXPECT_TRUE(period.Holds(StampSeconds(u"2024/01/02 06:00:00")));
    EXPECT_TRUE(period.Holds(StampSeconds(u"2024/01/02 21:59:59")));
    EXPECT_FALSE(period.Holds(StampSeconds(u"2024/01/02 05:59:59")));
    EXPECT_FALSE(period.Holds(StampSeconds(u"2024/01/02 22:00:00")));
    EXPECT_FALSE(period.Holds(std::nullopt)) << "a line without a time is in no bounded period";
    EXPECT_TRUE(Period{}.Holds(std::nullopt));
}

TEST(FindList, CodesAreReadAsAnEditorOrASpreadsheetSavesThem) {
    struct Row {
        const char* name;
        std::string bytes;
        std::vector<std::u16string> codes;
    };
    const Row rows[] = {
        {"UTF-8, CRLF, empty lines skipped",
         "\xEF\xBB\xBF"
         "A1\r\n\r\n4901,2\r\nlast",
         {u"A1", u"4901,2", u"last"}},
        {"UTF-8 without a mark, odd characters kept",
         "\xC3\xA9\xF0\x9F\x98\x80\n =SUM(1) \n",
         {u"\u00E9\U0001F600", u" =SUM(1) "}},
        {"UTF-16 as Notepad saves it",
         std::string("\xFF\xFE"
                     "A\0\r\0\n\0\xE9\0",
                     10),
         {u"A", u"\u00E9"}},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0B\0\n\0C", 8), {u"B", u"C"}},
        {"nothing", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FindListCodes(row.bytes), row.codes);
    }
}

// line-1: a batch across midnight and an archive, one of a code with a comma,
// one of the empty scan with lines waiting beside the log; line-2: a batch a
// restart ended, and the next a day later; line-3: two windows' lines.
class QuestionsTest : public ReportTest {
  protected:
    void SetUp() override {
        ReportTest::SetUp();
        WriteLog(folder_ / "floor" / "line-1" / "log-20240101-235959.txt",
                 {u"3,P1,2024/01/01 23:50:00", u"error1 barcode difference,X9,2024/01/01 23:00:00",
                  u"2,P1,2024/01/01 22:30:00", u"1,P1,2024/01/01 22:00:00"});
        WriteLog(folder_ / "floor" / "line-1" / "log.txt",
                 {u"error1 barcode difference,\U0001F600e\u0301,2024/01/02 06:05:00",
                  u"1,,2024/01/02 06:00:00", u"Exit Apllication,,2024/01/02 02:00:00",
                  u"2,A,B,2024/01/02 01:20:00", u"1,A,B,2024/01/02 01:10:00",
                  u"reset,,2024/01/02 01:00:00", u"error2 double click,P1P1,2024/01/02 00:20:00",
                  u"4,P1,2024/01/02 00:10:00"});
        WriteLog(folder_ / "floor" / "line-1" / "log.txt.pending",
                 {u"2,,2024/01/02 06:10:00", u"error2 barcode difference,X9,2024/01/02 06:20:00"});
        WriteLog(folder_ / "floor" / "line-2" / "log.txt",
                 {u"1,P2,2024/01/03 07:00:00", u"error1 barcode difference,P2,2024/01/02 05:40:00",
                  u"2,P1,2024/01/02 05:30:00", u"1,P1,2024/01/02 05:00:00"});
        WriteLog(folder_ / "floor" / "line-3" / "log.txt",
                 {u"2,S,2024/01/02 08:00:03", u"2,S,2024/01/02 08:00:02",
                  u"1,S,2024/01/02 08:00:01", u"1,S,2024/01/02 08:00:00"});
    }
    ReportRun Ask(std::vector<std::u16string> args) const {
        args.push_back(Folder("floor"));
        return Run(args);
    }
};

const std::string kBatchRows =
    "line-1,1,2024/01/01 22:00:00,2024/01/02 01:00:00,reset,P1,4,1,1\r\n"
    "line-1,2,2024/01/02 01:10:00,2024/01/02 02:00:00,exit,\"A,B\",2,0,0\r\n"
    "line-1,3,2024/01/02 06:00:00,,open,,2,2,0\r\n"
    "line-2,1,2024/01/02 05:00:00,,restart,P1,2,1,0\r\n"
    "line-2,2,2024/01/03 07:00:00,,open,P2,1,0,0\r\n";

TEST_F(QuestionsTest, APeriodKeepsTheBatchesWithLinesInsideCountingThoseLines) {
    struct Row {
        const char* name;
        std::vector<std::u16string> args;
        std::string rows;
    };
    const Row rows[] = {
        {"no period: every batch", {}, kBatchRows},
        {"from a day: the batch across midnight counts its lines after it",
         {u"--since", u"2024/01/02"},
         "line-1,1,2024/01/01 22:00:00,2024/01/02 01:00:00,reset,P1,1,0,1\r\n"
         "line-1,2,2024/01/02 01:10:00,2024/01/02 02:00:00,exit,\"A,B\",2,0,0\r\n"
         "line-1,3,2024/01/02 06:00:00,,open,,2,2,0\r\n"
         "line-2,1,2024/01/02 05:00:00,,restart,P1,2,1,0\r\n"
         "line-2,2,2024/01/03 07:00:00,,open,P2,1,0,0\r\n"},
        {"up to a day: its lines before, from the archive",
         {u"--until", u"2024/01/01"},
         "line-1,1,2024/01/01 22:00:00,2024/01/02 01:00:00,reset,P1,3,1,0\r\n"},
        {"a shift: a batch whose end line alone is inside belongs to it, numbers kept",
         {u"--since", u"2024/01/02 01", u"--until", u"2024/01/02 05:30"},
         "line-1,1,2024/01/01 22:00:00,2024/01/02 01:00:00,reset,P1,0,0,0\r\n"
         "line-1,2,2024/01/02 01:10:00,2024/01/02 02:00:00,exit,\"A,B\",2,0,0\r\n"
         "line-2,1,2024/01/02 05:00:00,,restart,P1,2,0,0\r\n"},
        {"one second",
         {u"--since", u"2024/01/03 07:00:00", u"--until", u"2024/01/03 07:00:00"},
         "line-2,2,2024/01/03 07:00:00,,open,P2,1,0,0\r\n"},
        {"after every line", {u"--since", u"2024/01/04"}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ReportRun run = Ask(row.args);
        EXPECT_EQ(run.exitCode, kReportOk) << run.messages;
        EXPECT_EQ(run.csv, CsvHead(kBatchTable) + row.rows);
    }
}

TEST_F(QuestionsTest, ACodeIsFoundWhereverItWasScanned) {
    struct Row {
        const char* name;
        std::vector<std::u16string> args;
        std::string rows;
        std::string nowhere = {}; // on standard error
    };
    const Row rows[] = {
        {"a reference, across an archive, on two stations",
         {u"--find", u"P1"},
         "P1,line-1,1,reference,P1,2024/01/01 22:00:00,2024/01/02 00:10:00,4,reset,P1\r\n"
         "P1,line-2,1,reference,P1,2024/01/02 05:00:00,2024/01/02 05:30:00,2,restart,P1\r\n"},
        {"error lines, in an archive and waiting beside the log",
         {u"--find", u"X9"},
         "X9,line-1,1,mismatch,X9,2024/01/01 23:00:00,2024/01/01 23:00:00,,,P1\r\n"
         "X9,line-1,3,mismatch,X9,2024/01/02 06:20:00,2024/01/02 06:20:00,,,\r\n"},
        {"a reference and an error line of the same code",
         {u"--find", u"P2"},
         "P2,line-2,1,mismatch,P2,2024/01/02 05:40:00,2024/01/02 05:40:00,,,P1\r\n"
         "P2,line-2,2,reference,P2,2024/01/03 07:00:00,2024/01/03 07:00:00,1,open,P2\r\n"},
        {"a code with a comma, the empty scan and odd Unicode; one found nowhere",
         {u"--find", u"A,B", u"--find", u"", u"--find", u"\U0001F600e\u0301", u"--find", u"P"},
         "\"A,B\",line-1,2,reference,\"A,B\",2024/01/02 01:10:00,2024/01/02 01:20:00,2,exit,"
         "\"A,B\"\r\n"
         ",line-1,3,reference,,2024/01/02 06:00:00,2024/01/02 06:10:00,2,open,\r\n"
         "\xF0\x9F\x98\x80\x65\xCC\x81,line-1,3,mismatch,\xF0\x9F\x98\x80\x65\xCC\x81,2024/01/02 "
         "06:05:00,2024/01/02 06:05:00,,,\r\n",
         "QuorvelReport: P: found nowhere\n"},
        {"a part of a longer scan",
         {u"--find-part", u"P1"},
         "P1,line-1,1,reference,P1,2024/01/01 22:00:00,2024/01/02 00:10:00,4,reset,P1\r\n"
         "P1,line-1,1,double_read,P1P1,2024/01/02 00:20:00,2024/01/02 00:20:00,,,P1\r\n"
         "P1,line-2,1,reference,P1,2024/01/02 05:00:00,2024/01/02 05:30:00,2,restart,P1\r\n"},
        {"within a period",
         {u"--find", u"X9", u"--since", u"2024/01/02"},
         "X9,line-1,3,mismatch,X9,2024/01/02 06:20:00,2024/01/02 06:20:00,,,\r\n"},
        {"in lines of two windows, which no batch is made of",
         {u"--find", u"S"},
         "S,line-3,,shared,S,2024/01/02 08:00:00,2024/01/02 08:00:03,4,shared,\r\n"},
        {"outside the period: nowhere",
         {u"--find", u"P2", u"--until", u"2024/01/02 04"},
         "",
         "QuorvelReport: P2: found nowhere\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ReportRun run = Ask(row.args);
        EXPECT_EQ(run.exitCode, kReportOk) << run.messages;
        EXPECT_EQ(run.csv, CsvHead(kFoundTable) + row.rows);
        EXPECT_EQ(run.messages.find("found nowhere") != std::string::npos, !row.nowhere.empty())
            << run.messages;
        EXPECT_NE(run.messages.find(row.nowhere), std::string::npos) << run.messages;
    }
}

// Two stretches of two windows' lines, one window scanning T, the other S,
// with a batch of U between them: a place of S in each stretch, never one
// that runs from the first stretch into the second.
TEST_F(QuestionsTest, PlacesInTwoStretchesStayApart) {
    WriteLog(folder_ / "two" / "line-4" / "log.txt",
             {u"2,S,2024/01/02 09:00:03", u"2,T,2024/01/02 09:00:02", u"1,S,2024/01/02 09:00:01",
              u"1,T,2024/01/02 09:00:00", u"reset,,2024/01/02 08:03:00", u"2,U,2024/01/02 08:02:01",
              u"1,U,2024/01/02 08:02:00", u"reset,,2024/01/02 08:01:00", u"4,T,2024/01/02 08:00:05",
              u"3,T,2024/01/02 08:00:04", u"2,S,2024/01/02 08:00:03", u"2,T,2024/01/02 08:00:02",
              u"1,S,2024/01/02 08:00:01", u"1,T,2024/01/02 08:00:00"});
    const ReportRun run = Run({u"--find", u"S", Folder("two")});
    EXPECT_EQ(run.exitCode, kReportOk) << run.messages;
    EXPECT_EQ(run.csv,
              CsvHead(kFoundTable) +
                  "S,line-4,,shared,S,2024/01/02 08:00:01,2024/01/02 08:00:03,2,shared,\r\n"
                  "S,line-4,,shared,S,2024/01/02 09:00:01,2024/01/02 09:00:03,2,shared,\r\n");
}

TEST_F(QuestionsTest, AListOfCodesIsFoundAsTheCodesOneByOne) {
    WriteFileBytes(folder_ / "recall.txt", "\xEF\xBB\xBFP2\r\nX9\r\nNOPE\r\n");
    const ReportRun list = Ask({u"--find-list", Folder("recall.txt")});
    const ReportRun each = Ask({u"--find", u"P2", u"--find", u"X9", u"--find", u"NOPE"});
    EXPECT_EQ(list.exitCode, kReportOk);
    EXPECT_EQ(list.csv, each.csv);
    EXPECT_EQ(list.messages, each.messages);
    EXPECT_NE(list.messages.find("NOPE: found nowhere"), std::string::npos);
}

TEST_F(QuestionsTest, TotalsByDayAndByReferenceAddUpToTheBatches) {
    const ReportRun days = Ask({u"--by", u"day"});
    EXPECT_EQ(days.exitCode, kReportOk) << days.messages;
    EXPECT_EQ(days.csv,
              CsvHead(kDayTable) +
                  "line-1,2024/01/01,1,3,1,0,2024/01/01 22:00:00,2024/01/01 23:50:00\r\n"
                  "line-1,2024/01/02,3,5,2,1,2024/01/02 00:10:00,2024/01/02 06:20:00\r\n"
                  "line-2,2024/01/02,1,2,1,0,2024/01/02 05:00:00,2024/01/02 05:40:00\r\n"
                  "line-2,2024/01/03,1,1,0,0,2024/01/03 07:00:00,2024/01/03 07:00:00\r\n");
    const ReportRun references = Ask({u"--by", u"reference"});
    EXPECT_EQ(references.exitCode, kReportOk) << references.messages;
    EXPECT_EQ(references.csv, CsvHead(kReferenceTable) +
                                  ",line-1,1,2,2,2024/01/02 06:00:00,2024/01/02 06:20:00\r\n"
                                  "\"A,B\",line-1,1,2,0,2024/01/02 01:10:00,2024/01/02 01:20:00\r\n"
                                  "P1,line-1,1,4,2,2024/01/01 22:00:00,2024/01/02 00:20:00\r\n"
                                  "P1,line-2,1,2,1,2024/01/02 05:00:00,2024/01/02 05:40:00\r\n"
                                  "P2,line-2,1,1,0,2024/01/03 07:00:00,2024/01/03 07:00:00\r\n");
    const ReportRun night =
        Ask({u"--by", u"day", u"--since", u"2024/01/01 23", u"--until", u"2024/01/02 00"});
    EXPECT_EQ(night.csv,
              CsvHead(kDayTable) +
                  "line-1,2024/01/01,1,1,1,0,2024/01/01 23:00:00,2024/01/01 23:50:00\r\n"
                  "line-1,2024/01/02,1,1,0,1,2024/01/02 00:10:00,2024/01/02 00:20:00\r\n");
}

// A batch is in a day when one of its lines is, its end line too: as in a
// period of that day, and on a day whose only line is an end line.
TEST_F(ReportTest, ADayHoldsTheBatchThatItsEndLineEnds) {
    WriteLog(folder_ / "s" / "log.txt",
             {u"1,B,2024/01/03 08:00:00", u"reset,,2024/01/03 00:00:10", u"1,A,2024/01/02 23:59:00",
              u"reset,,2024/01/01 12:00:00"});
    const ReportRun days = Run({u"--by", u"day", Folder("s")});
    EXPECT_EQ(days.exitCode, kReportOk) << days.messages;
    EXPECT_EQ(days.csv, CsvHead(kDayTable) +
                            "s,2024/01/01,1,0,0,0,2024/01/01 12:00:00,2024/01/01 12:00:00\r\n"
                            "s,2024/01/02,1,1,0,0,2024/01/02 23:59:00,2024/01/02 23:59:00\r\n"
                            "s,2024/01/03,2,1,0,0,2024/01/03 08:00:00,2024/01/03 08:00:00\r\n");
    const ReportRun period =
        Run({u"--since", u"2024/01/03", u"--until", u"2024/01/03", Folder("s")});
    EXPECT_EQ(period.csv, CsvHead(kBatchTable) +
                              "s,2,2024/01/02 23:59:00,2024/01/03 00:00:10,reset,A,0,0,0\r\n"
                              "s,3,2024/01/03 08:00:00,,open,B,1,0,0\r\n");
}

} // namespace
