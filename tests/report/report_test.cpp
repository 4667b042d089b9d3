// The batch report on small fixture logs: each row of the table is a
// station's files, as the program writes them (newest line first), and the
// CSV rows the report must make of them.
#include "tests/report/report_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kHead = CsvHead(kBatchTable);

TEST_F(ReportTest, FixtureLogsGiveTheirBatches) {
    struct File {
        const char* name;
        std::vector<std::u16string> lines; // newest first
    };
    struct Row {
        const char* name;
        std::vector<File> files;
        std::string rows; // after the header; station "s"
    };
    const Row rows[] = {
        {"every line kind",
         {{"log.txt",
           {u"Exit Apllication,,2020/09/17 10:00:06", u"reset,,2020/09/17 10:00:05",
            u"error3 double click,123123,2020/09/17 10:00:04",
            u"error2 barcode difference,124,2020/09/17 10:00:03",
            u"error1 barcode difference,12,2020/09/17 10:00:03", u"2,123,2020/09/17 10:00:02",
            u"1,123,2020/09/17 10:00:01"}}},
         "s,1,2020/09/17 10:00:01,2020/09/17 10:00:05,reset,123,2,2,1\r\n"
         "s,2,2020/09/17 10:00:06,2020/09/17 10:00:06,exit,,0,0,0\r\n"},
        {"a scan with commas and quotes",
         {{"log.txt",
           {u"2,4901,\"23\",2020/09/17 10:00:02", u"1,4901,\"23\",2020/09/17 10:00:01"}}},
         "s,1,2020/09/17 10:00:01,,open,\"4901,\"\"23\"\"\",2,0,0\r\n"},
        {"an empty first scan is the reference",
         {{"log.txt", {u"2,,2020/09/17 10:00:02", u"1,,2020/09/17 10:00:01"}}},
         "s,1,2020/09/17 10:00:01,,open,,2,0,0\r\n"},
        {"restart: the good count begins again",
         {{"log.txt",
           {u"1,B,2020/09/17 11:00:00", u"error1 barcode difference,C,2020/09/17 10:00:03",
            u"2,A,2020/09/17 10:00:02", u"1,A,2020/09/17 10:00:01"}}},
         "s,1,2020/09/17 10:00:01,,restart,A,2,1,0\r\n"
         "s,2,2020/09/17 11:00:00,,open,B,1,0,0\r\n"},
        {"a batch whose first lines were in an archive deleted by hand begins with a file",
         {{"log-20200917-100003.txt",
           {u"6,A,2020/09/17 10:00:04", u"error3 barcode difference,C,2020/09/17 10:00:03"}},
          {"log.txt",
           {u"error4 barcode difference,C,2020/09/17 10:00:06", u"8,A,2020/09/17 10:00:05"}}},
         "s,1,2020/09/17 10:00:03,,open,A,2,2,0\r\n"},
        {"two windows: a count that jumps ahead within a file makes no batch",
         {{"log.txt", {u"3,A,2020/09/17 10:00:02", u"1,A,2020/09/17 10:00:01"}}},
         ""},
        {"two windows: an error line before a batch's first good line makes no batch",
         {{"log.txt",
           {u"1,A,2020/09/17 10:00:03", u"error1 barcode difference,C,2020/09/17 10:00:02",
            u"reset,,2020/09/17 10:00:01"}}},
         "s,1,2020/09/17 10:00:03,,open,A,1,0,0\r\n"},
        {"two windows: a good line of another scan makes no batch",
         {{"log.txt", {u"2,B,2020/09/17 10:00:02", u"1,A,2020/09/17 10:00:01"}}},
         ""},
        {"two windows: an error count that goes back makes no batch",
         {{"log.txt",
           {u"error1 double click,AA,2020/09/17 11:00:00",
            u"error1 barcode difference,C,2020/09/17 10:00:02", u"1,A,2020/09/17 10:00:01"}}},
         ""},
        {"two windows of one scan: the restart the second began is no batch either",
         {{"log.txt",
           {u"2,A,2020/09/17 10:00:04", u"2,A,2020/09/17 10:00:03", u"1,A,2020/09/17 10:00:02",
            u"1,A,2020/09/17 10:00:01"}}},
         ""},
        {"one window again after an end line: a batch whose end may be the other's is none",
         {{"log.txt",
           {u"2,C,2020/09/17 10:00:06", u"1,C,2020/09/17 10:00:05", u"reset,,2020/09/17 10:00:04",
            u"2,B,2020/09/17 10:00:03", u"1,A,2020/09/17 10:00:02",
            u"Exit Apllication,,2020/09/17 10:00:01"}}},
         "s,1,2020/09/17 10:00:05,,open,C,2,0,0\r\n"},
        {"a batch with no scans",
         {{"log.txt", {u"reset,,2020/09/17 10:00:02", u"reset,,2020/09/17 10:00:01"}}},
         "s,1,2020/09/17 10:00:01,2020/09/17 10:00:01,reset,,0,0,0\r\n"
         "s,2,2020/09/17 10:00:02,2020/09/17 10:00:02,reset,,0,0,0\r\n"},
        {"archives oldest first, then log.txt; a batch may span them",
         {{"log-20200917-100002.txt", {u"2,A,2020/09/17 10:00:02"}},
          {"log-20200917-090000.txt", {u"1,A,2020/09/17 10:00:01"}},
          {"log.txt", {u"reset,,2020/09/17 10:00:03"}}},
         "s,1,2020/09/17 10:00:01,2020/09/17 10:00:03,reset,A,2,0,0\r\n"},
        {"unreadable lines are counted, never stop the report",
         {{"log.txt",
           {u"2,A,2020/09/17 10:00:02", u"garbage", u"1,A",
            u"error0 double click,A,2020/09/17 10:00:01", u"", u"1,A,2020/09/17 10:00:01"}}},
         "s,1,2020/09/17 10:00:01,,open,A,2,0,0\r\n"},
        {"a broken character in the reference",
         {{"log.txt",
           {u"1,A\xD800"
            u"B,2020/09/17 10:00:01"}}},
         "s,1,2020/09/17 10:00:01,,open,A\xEF\xBF\xBD"
         "B,1,0,0\r\n"},
        {"a scan a spreadsheet would take for a formula",
         {{"log.txt", {u"1,=HYPERLINK(1),2020/09/17 10:00:01"}}},
         "s,1,2020/09/17 10:00:01,,open,\"'=HYPERLINK(1)\",1,0,0\r\n"},
        {"an empty log", {{"log.txt", {}}}, ""},
        {"only exit lines",
         {{"log.txt",
           {u"Exit Apllication,,2020/09/17 10:00:02", u"Exit Apllication,,2020/09/17 10:00:01"}}},
         "s,1,2020/09/17 10:00:01,2020/09/17 10:00:01,exit,,0,0,0\r\n"
         "s,2,2020/09/17 10:00:02,2020/09/17 10:00:02,exit,,0,0,0\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(folder_ / "s");
        for (const File& file : row.files) {
            WriteLog(folder_ / "s" / file.name, file.lines);
        }
        const ReportRun run = Run({Folder("s")});
        EXPECT_EQ(run.exitCode, kReportOk) << run.messages;
        EXPECT_EQ(run.csv, kHead + row.rows);
    }
}

// Lines that are durable but not yet in log.txt wait beside it, oldest
// first; the report counts each exactly once, as the writer's recovery would
// put them into the log.
TEST_F(ReportTest, LinesWaitingBesideTheLogAreCountedOnce) {
    struct File {
        const char* name;
        std::u16string text;   // as it lies in the file
        std::string tail = {}; // bytes after it
    };
    struct Row {
        const char* name;
        std::vector<File> files;
        std::string rows;
        int unreadable = 0; // the line a writer was cut short in, while it waits
    };
    const std::u16string old = u"2,A,2020/09/17 10:00:02\n1,A,2020/09/17 10:00:01\n";
    const std::u16string waiting =
        u"3,A,2020/09/17 10:00:03\nerror1 double click,AA,2020/09/17 10:00:04\n";
    const std::string both = "s,1,2020/09/17 10:00:01,,open,A,3,0,1\r\n";
    const std::string oldOnly = "s,1,2020/09/17 10:00:01,,open,A,2,0,0\r\n";
    const Row rows[] = {
        {"pending, with a line a crash cut short",
         {{"log.txt", old}, {"log.txt.pending", waiting + u"4,A,2020/09/17 10:0"}},
         both,
         1},
        // A disk that tears a write inside a sector: the recovery drops the
        // cut-short line, half character and all, and so does the report.
        {"pending, with a line cut inside a character",
         {{"log.txt", old}, {"log.txt.pending", waiting + u"4,A", "x"}},
         both,
         1},
        {"captured for a fold, and pending behind it",
         {{"log.txt", old},
          {"log.txt.folding", u"3,A,2020/09/17 10:00:03\n"},
          {"log.txt.pending", u"error1 double click,AA,2020/09/17 10:00:04\n"}},
         both},
        {"a journal supersedes a log that a rewrite in place left half done",
         {{"log.txt", u"error1 double click,AA,2020/09/17 10:00:04\n"},
          {"log.txt.folded", waiting},
          {"log.txt.journal", u"error1 double click,AA,2020/09/17 10:00:04\n"
                              u"3,A,2020/09/17 10:00:03\n" +
                                  old}},
         both},
        {"a journal whose log was removed by hand keeps only the new lines",
         {{"log.txt.folding", waiting},
          {"log.txt.journal", u"error1 double click,AA,2020/09/17 10:00:04\n"
                              u"3,A,2020/09/17 10:00:03\n" +
                                  old}},
         "s,1,2020/09/17 10:00:03,,open,A,1,0,1\r\n"},
        {"a folded file left by a finished fold is already in the log",
         {{"log.txt", old}, {"log.txt.folded", u"2,A,2020/09/17 10:00:02\n"}},
         oldOnly},
        // A power cut took a line that had not reached the disk and kept
        // the next one: the batch goes on past the line missing there.
        {"pending, with a line a power cut tore and the next kept",
         {{"log.txt", old},
          {"log.txt.pending", std::u16string(15, u'\0') + u"10:00:03\n4,A,2020/09/17 10:00:04\n"}},
         "s,1,2020/09/17 10:00:01,,open,A,3,0,0\r\n",
         1},
        {"no log yet, only pending lines",
         {{"log.txt.pending", waiting}},
         "s,1,2020/09/17 10:00:03,,open,A,1,0,1\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(folder_ / "s");
        fs::create_directories(folder_ / "s");
        for (const File& file : row.files) {
            WriteFileBytes(folder_ / "s" / file.name, Utf16LeBytes(file.text) + file.tail);
        }
        const ReportRun run = Run({Folder("s")});
        EXPECT_EQ(run.exitCode, kReportOk) << run.messages;
        EXPECT_EQ(run.csv, kHead + row.rows);
        EXPECT_NE(run.messages.find(", " + std::to_string(row.unreadable) + " unreadable lines\n"),
                  std::string::npos)
            << run.messages;
    }
}

TEST_F(ReportTest, ProblemsAreNamedOnStandardErrorWithTheSummary) {
    WriteLog(folder_ / "s" / "log.txt",
             {u"1,B\xDC00,2020/09/17 10:00:03", u"reset,,2020/09/17 10:00:02",
              u"1,A,2020/09/17 10:00:01",
              u"this line is not a log line, and it is long enough to be cut"});
    const ReportRun run = Run({Folder("s")});
    EXPECT_EQ(run.exitCode, kReportOk);
    EXPECT_NE(run.messages.find(
                  "s: log.txt line 4: unreadable line: this line is not a log line, and it is l\n"),
              std::string::npos)
        << run.messages;
    EXPECT_NE(run.messages.find("s: log.txt line 1: the scan holds a broken character"),
              std::string::npos)
        << run.messages;
    EXPECT_NE(run.messages.find("s: 2 batches, 2 good, 0 mismatch, 0 double read, 0 restarts "
                                "(stops without an end line), 1 unreadable lines\n"),
              std::string::npos)
        << run.messages;
}

// Two windows writing one log: from where that shows, the report names the
// station and the time, makes no batch of those lines and counts them.
TEST_F(ReportTest, ALogThatTwoWindowsWriteIsNamedAsSharedFromWhenItBegan) {
    WriteLog(folder_ / "s" / "log.txt",
             {u"1,C,2020/09/17 10:00:09", u"Exit Apllication,,2020/09/17 10:00:08",
              u"3,A,2020/09/17 10:00:07", u"2,B,2020/09/17 10:00:06", u"1,B,2020/09/17 10:00:05",
              u"2,A,2020/09/17 10:00:04", u"1,A,2020/09/17 10:00:03", u"reset,,2020/09/17 10:00:02",
              u"1,Z,2020/09/17 10:00:01"});
    const ReportRun run = Run({Folder("s")});
    EXPECT_EQ(run.exitCode, kReportOk) << run.messages;
    EXPECT_EQ(run.csv, kHead + "s,1,2020/09/17 10:00:01,2020/09/17 10:00:02,reset,Z,1,0,0\r\n"
                               "s,2,2020/09/17 10:00:09,,open,C,1,0,0\r\n");
    EXPECT_NE(run.messages.find("s: log.txt line 7: from 2020/09/17 10:00:03 the log holds lines "
                                "of more than one window, which no batch is made of (6 lines to "
                                "2020/09/17 10:00:08)"),
              std::string::npos)
        << run.messages;
    EXPECT_NE(run.messages.find("s: 2 batches, 2 good, 0 mismatch, 0 double read, 0 restarts "
                                "(stops without an end line), 0 unreadable lines, 6 lines of more "
                                "than one window in 1 stretch\n"),
              std::string::npos)
        << run.messages;
}

TEST_F(ReportTest, AFloorOfStationsIsReportedInOrderWhateverCannotBeRead) {
    WriteLog(folder_ / "floor" / "line-b" / "log.txt", {u"1,B,2020/09/17 10:00:01"});
    WriteLog(folder_ / "floor" / "line-a" / "log.txt", {u"1,A,2020/09/17 10:00:01"});
    WriteLog(folder_ / "floor" / "hall" / "line-c" / "log.txt", {u"1,C,2020/09/17 10:00:01"});
    fs::create_directories(folder_ / "floor" / "line-d" / "log.txt"); // a folder, not a log
    const ReportRun run = Run({Folder("floor"), Folder("missing")});
    EXPECT_EQ(run.exitCode, kReportIncomplete);
    EXPECT_EQ(run.csv, kHead + "hall/line-c,1,2020/09/17 10:00:01,,open,C,1,0,0\r\n"
                               "line-a,1,2020/09/17 10:00:01,,open,A,1,0,0\r\n"
                               "line-b,1,2020/09/17 10:00:01,,open,B,1,0,0\r\n");
    EXPECT_NE(run.messages.find("line-d: log.txt cannot be read"), std::string::npos)
        << run.messages;
    EXPECT_NE(run.messages.find("missing: no such file or folder"), std::string::npos)
        << run.messages;
}

TEST_F(ReportTest, ArgumentsAreCheckedAndTheReportCanGoToAFile) {
    struct Row {
        const char* name;
        std::vector<std::u16string> args;
        std::string says; // beside the usage
    };
    WriteFileBytes(folder_ / "empty-list.txt", "\r\n\r\n");
    const std::string when = "a time as the log writes it, YYYY/MM/DD hh:mm:ss, or the start of "
                             "one (2024/01/02, 2024/01/02 22)";
    const Row rows[] = {
        {"no path", {}, ""},
        {"unknown option", {u"--all", u"x"}, "unknown option --all"},
        {"--out without a file", {u"x", u"--out"}, "--out needs one file name"},
        {"--web.config.file without --listen",
         {u"--web.config.file", u"web.yml", u"x"},
         "--web.config.file needs --listen"},
        {"--web.config.file twice",
         {u"--listen", u"0", u"--web.config.file=a.yml", u"--web.config.file", u"b.yml", u"x"},
         "--web.config.file needs one file name"},
        {"--web.config.file without a file",
         {u"x", u"--listen", u"0", u"--web.config.file"},
         "--web.config.file needs one file name"},
        {"a WHEN that is no time", {u"--since", u"yesterday", u"x"}, when + "; not yesterday"},
        {"a WHEN of a day that never was",
         {u"--until", u"2024/02/30", u"x"},
         when + "; not 2024/02/30"},
        {"a WHEN cut inside a field", {u"--since", u"2024/01/0", u"x"}, when},
        {"--since twice", {u"--since", u"2024", u"--since", u"2025", u"x"}, when},
        {"--until without a WHEN", {u"x", u"--until"}, "--until needs one WHEN"},
        {"a period that holds nothing",
         {u"--since", u"2024/01/02", u"--until", u"2024/01/01 23", u"x"},
         "--since names a time after --until's"},
        {"--by of something else", {u"--by", u"week", u"x"}, "--by needs one of day and reference"},
        {"--by and --find", {u"--by", u"day", u"--find", u"A", u"x"}, "make different tables"},
        {"a period for the board",
         {u"--board", u"b.html", u"--since", u"2024", u"x"},
         "not with --board or --listen"},
        {"a list that is not there",
         {u"--find-list", Folder("missing.txt"), u"x"},
         "missing.txt: the list of codes cannot be read: there is no such file"},
        // Read as a file, a folder would fail part way with a message that
        // names nothing.
        {"a folder given as the list",
         {u"--find-list", Folder(), u"x"},
         ": the list of codes cannot be read: it is a folder, not a file"},
        {"a list of no code",
         {u"--find-list", Folder("empty-list.txt"), u"x"},
         "empty-list.txt: the list holds no code"},
        {"an empty part", {u"--find-part", u"", u"x"}, "--find-part needs a text"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ReportRun run = Run(row.args);
        EXPECT_EQ(run.exitCode, kReportBadArguments);
        EXPECT_NE(run.messages.find(row.says), std::string::npos) << run.messages;
        EXPECT_NE(run.messages.find("usage: QuorvelReport [--out FILE]"), std::string::npos);
        EXPECT_EQ(run.csv, "");
    }
    WriteLog(folder_ / "s" / "log.txt", {u"1,A,2020/09/17 10:00:01"});
    const ReportRun run =
        Run({u"--out", Folder("report.csv"), (folder_ / "s" / "log.txt").u16string()});
    EXPECT_EQ(run.exitCode, kReportOk);
    EXPECT_EQ(run.csv, "");
    EXPECT_EQ(ReadFileBytes(folder_ / "report.csv"),
              kHead + "s,1,2020/09/17 10:00:01,,open,A,1,0,0\r\n");
}

} // namespace
