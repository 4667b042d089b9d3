// The report's workbook: typed cells from the pure steps, and whole
// workbooks read back through zlib as a spreadsheet program would unpack
// them (every check value and size compared with the central directory).
#include "base/utf16.h"
#include "report/report.h"
#include "table/columns.h"
#include "questions/table_rows.h"
#include "table/workbook.h"

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::uint32_t Read32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<unsigned>(i)));
    }
    return value;
}

std::uint16_t Read16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                      static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

std::string Inflate(std::string_view deflated, std::size_t size) {
    std::string out(size, '\0');
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    z.avail_in = static_cast<uInt>(deflated.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    EXPECT_EQ(result, Z_STREAM_END);
    EXPECT_EQ(z.avail_out, 0u);
    inflateEnd(&z);
    return out;
}

// Every part of the archive by name, checked against the central directory.
std::map<std::string, std::string> ReadZip(const fs::path& path) {
    const std::string zip = ReadFileBytes(path);
    constexpr std::size_t kEndRecord = 22;
    std::map<std::string, std::string> parts;
    if (zip.size() < kEndRecord || Read32(zip, zip.size() - kEndRecord) != 0x06054b50) {
        ADD_FAILURE() << path << ": no end of central directory";
        return parts;
    }
    const std::size_t end = zip.size() - kEndRecord;
    const std::size_t count = Read16(zip, end + 10);
    std::size_t at = Read32(zip, end + 16);
    EXPECT_EQ(at + Read32(zip, end + 12), end) << "directory size";
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(Read32(zip, at), 0x02014b50u);
        const std::uint32_t crc = Read32(zip, at + 16);
        const std::uint32_t compressed = Read32(zip, at + 20);
        const std::uint32_t size = Read32(zip, at + 24);
        const std::size_t nameLength = Read16(zip, at + 28);
        const std::size_t local = Read32(zip, at + 42);
        const std::string name = zip.substr(at + 46, nameLength);
        SCOPED_TRACE(name);
        EXPECT_EQ(Read32(zip, local), 0x04034b50u);
        EXPECT_EQ(zip.substr(local + 14, 12), zip.substr(at + 16, 12)) << "local header differs";
        const std::size_t data = local + 30 + Read16(zip, local + 26) + Read16(zip, local + 28);
        const std::string part = Inflate(std::string_view(zip).substr(data, compressed), size);
        EXPECT_EQ(
            crc32(0, reinterpret_cast<const Bytef*>(part.data()), static_cast<uInt>(part.size())),
            crc);
        parts[name] = part;
        at += 46 + nameLength + Read16(zip, at + 30) + Read16(zip, at + 32);
    }
    return parts;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

Batch MakeBatch(std::uint64_t number, std::u16string reference, std::u16string started,
                std::u16string ended, BatchEnd end = BatchEnd::Reset) {
    Batch batch;
    batch.number = number;
    batch.reference = std::move(reference);
    batch.started = ReadLineTime(started);
    batch.ended = ReadLineTime(ended);
    batch.endedBy = end;
    batch.good = 3;
    batch.mismatch = 1;
    batch.doubleRead = 0;
    return batch;
}

TEST(WorkbookCells, TimestampsBecomeSerialTimesWhenTheyAreRealTimes) {
    struct Row {
        const char16_t* stamp;
        std::optional<double> serial;
    };
    const Row rows[] = {
        {u"2024/01/01 08:00:00", 45292.0 + 8.0 / 24},
        {u"2024/02/29 12:00:00", 45351.5},
        {u"1900/03/01 00:00:00", 61.0},
        {u"9999/12/31 23:59:59", 2958465.0 + 86399.0 / 86400},
        {u"1900/02/28 23:59:59", std::nullopt}, // spreadsheets count 1900/02/29 too
        {u"2023/02/29 12:00:00", std::nullopt},
        {u"2024/04/31 12:00:00", std::nullopt},
        {u"2024/13/01 12:00:00", std::nullopt},
        {u"2024/01/01 24:00:00", std::nullopt},
        {u"2024/01/01 23:60:00", std::nullopt},
        {u"(null)", std::nullopt},
        {u"2024-01-01 08:00:00", std::nullopt},
        {u"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Utf16ToUtf8(row.stamp));
        const std::optional<double> serial = SpreadsheetTime(ReadLineTime(row.stamp));
        ASSERT_EQ(serial.has_value(), row.serial.has_value());
        if (serial) {
            EXPECT_NEAR(*serial, *row.serial, 1e-9);
        }
    }
}

TEST(WorkbookCells, TextIsCarriedExactlyAndCutWhereACellEnds) {
    struct Row {
        const char* name;
        std::u16string text;
        std::string xml;
    };
    const std::u16string longest(kCellCharacters, u'7');
    const std::u16string pairAtTheEnd = std::u16string(kCellCharacters - 1, u'7') + u"\U0001F600";
    const Row rows[] = {
        {"a number stays text", u"0012345", "<is><t>0012345</t></is>"},
        {"a formula stays text", u"=SUM(A1)", "<is><t>=SUM(A1)</t></is>"},
        {"markup", u"<a href=\"x\">&amp;</a>",
         "<is><t>&lt;a href=\"x\"&gt;&amp;amp;&lt;/a&gt;</t></is>"},
        {"Japanese and a character beyond 16 bits", u"検査\U0001F600",
         "<is><t>\xE6\xA4\x9C\xE6\x9F\xBB\xF0\x9F\x98\x80</t></is>"},
        {"a literal escape is guarded", u"a_x0041_b", "<is><t>a_x005F_x0041_b</t></is>"},
        {"an underscore alone is not", u"_x004_ _xZZZZ_", "<is><t>_x004_ _xZZZZ_</t></is>"},
        {"controls XML cannot carry", u"a\x01\x1F\rb", "<is><t>a_x0001__x001F__x000D_b</t></is>"},
        {"tab and line feed are kept", u"a\tb\nc", "<is><t>a\tb\nc</t></is>"},
        {"spaces at an end are preserved", u" 12 ", "<is><t xml:space=\"preserve\"> 12 </t></is>"},
        {"a broken character", std::u16string(u"a") + char16_t(0xD800) + u"b",
         "<is><t>a\xEF\xBF\xBD"
         "b</t></is>"},
        {"not characters", std::u16string(1, char16_t(0xFFFF)), "<is><t>_xFFFF_</t></is>"},
        {"the longest cell", longest, "<is><t>" + std::string(kCellCharacters, '7') + "</t></is>"},
        {"longer is cut", longest + u"8",
         "<is><t>" + std::string(kCellCharacters, '7') + "</t></is>"},
        {"never between a pair's halves", pairAtTheEnd,
         "<is><t>" + std::string(kCellCharacters - 1, '7') + "</t></is>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(InlineString(row.text), row.xml);
    }
}

TEST(WorkbookCells, WidthIsEstimatedFromTheCharacters) {
    EXPECT_EQ(TextWidth(u"4901234567894"), 13u);
    EXPECT_EQ(TextWidth(u"検査ABC"), 7u);
    EXPECT_EQ(TextWidth(u"e\u0301"), 1u);
    EXPECT_EQ(TextWidth(u"\U0001F600"), 2u);
    EXPECT_EQ(TextWidth(std::u16string(kCellCharacters + 10, u'x')), kCellCharacters);
}

// A batch's row on the batch table begun.
bool AddBatch(Workbook& workbook, std::string_view station, const Batch& batch) {
    return workbook.AddRow(BatchCells(station, batch));
}

class WorkbookTest : public ScratchFolderTest {};

TEST_F(WorkbookTest, RowsBecomeTypedCellsUnderABoldFrozenFilteredHeader) {
    const fs::path file = folder_ / "report.xlsx";
    {
        Workbook workbook;
        ASSERT_TRUE(workbook.Create(file));
        ASSERT_TRUE(workbook.BeginTable(kBatchTable));
        EXPECT_FALSE(fs::exists(file)) << "nothing under the name before the workbook is done";
        ASSERT_TRUE(
            AddBatch(workbook, "line-1",
                     MakeBatch(1, u"0012345", u"2024/01/01 08:00:00", u"2024/01/01 09:00:00")));
        ASSERT_TRUE(
            AddBatch(workbook, "line-1",
                     MakeBatch(2, u"12345678901234567890", u"(null)", u"", BatchEnd::Open)));
        ASSERT_TRUE(workbook.Finish());
    }
    const auto parts = ReadZip(file);
    for (const char* name :
         {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
          "xl/styles.xml", "xl/worksheets/sheet1.xml"}) {
        EXPECT_EQ(parts.count(name), 1u) << name;
    }
    EXPECT_FALSE(fs::exists(folder_ / "report.xlsx.new"));
    const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
    for (const char* cell : {
             "<c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t>station</t></is></c>",
             "<c r=\"I1\" s=\"1\" t=\"inlineStr\"><is><t>double_read</t></is></c>",
             "<c r=\"B2\"><v>1</v></c>",
             "<c r=\"C2\" s=\"2\"><v>45292.333333333336</v></c>",
             "<c r=\"E2\" t=\"inlineStr\"><is><t>reset</t></is></c>",
             "<c r=\"F2\" t=\"inlineStr\"><is><t>0012345</t></is></c>",
             "<c r=\"G2\"><v>3</v></c>",
             "<c r=\"C3\" t=\"inlineStr\"><is><t>(null)</t></is></c>",
             "<c r=\"E3\" t=\"inlineStr\"><is><t>open</t></is></c>",
             "<c r=\"F3\" t=\"inlineStr\"><is><t>12345678901234567890</t></is></c>",
             "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>",
             "<autoFilter ref=\"A1:I3\"/>",
             "<dimension ref=\"A1:I3\"/>",
             "<col min=\"6\" max=\"6\" width=\"21.5\" customWidth=\"1\"/>",
         }) {
        EXPECT_NE(sheet.find(cell), std::string::npos) << cell;
    }
    EXPECT_EQ(sheet.find("r=\"D3\""), std::string::npos) << "an empty end is an empty cell";
    EXPECT_NE(parts.at("xl/styles.xml").find("formatCode=\"yyyy/mm/dd hh:mm:ss\""),
              std::string::npos);
    EXPECT_NE(parts.at("xl/workbook.xml").find("<sheet name=\"batches\" sheetId=\"1\""),
              std::string::npos);
}

TEST_F(WorkbookTest, AFullSheetContinuesOnTheNext) {
    struct Row {
        const char* name;
        SheetLimits limits;
        std::vector<std::string> filters; // each sheet's
    };
    const std::u16string longScan(1000, u'x');
    const Row rows[] = {
        {"by rows", {2, kSheetBytes}, {"A1:I3", "A1:I3", "A1:I2"}},
        {"by bytes, never below one row",
         {kSheetRows, 1500},
         {"A1:I2", "A1:I2", "A1:I2", "A1:I2", "A1:I2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = folder_ / "report.xlsx";
        {
            Workbook workbook(row.limits);
            ASSERT_TRUE(workbook.Create(file));
            ASSERT_TRUE(workbook.BeginTable(kBatchTable));
            for (std::uint64_t batch = 1; batch <= 5; ++batch) {
                ASSERT_TRUE(AddBatch(workbook, "s",
                                     MakeBatch(batch, longScan, u"2024/01/01 08:00:00", u"")));
            }
            ASSERT_TRUE(workbook.Finish());
        }
        const auto parts = ReadZip(file);
        const std::string& book = parts.at("xl/workbook.xml");
        const std::string& types = parts.at("[Content_Types].xml");
        std::uint64_t batch = 1;
        for (std::size_t i = 1; i <= row.filters.size(); ++i) {
            const std::string name = i == 1 ? "batches" : "batches (" + std::to_string(i) + ")";
            SCOPED_TRACE(name);
            const std::string part = "xl/worksheets/sheet" + std::to_string(i) + ".xml";
            ASSERT_EQ(parts.count(part), 1u);
            const std::string& sheet = parts.at(part);
            EXPECT_NE(book.find("<sheet name=\"" + name + "\" sheetId=\"" + std::to_string(i)),
                      std::string::npos);
            EXPECT_NE(book.find("'" + name + "'!$A$1:$I$" + row.filters[i - 1].substr(4)),
                      std::string::npos);
            EXPECT_NE(types.find("/" + part), std::string::npos);
            EXPECT_NE(sheet.find("<c r=\"A1\" s=\"1\""), std::string::npos) << "its own header";
            EXPECT_NE(sheet.find("<autoFilter ref=\"" + row.filters[i - 1] + "\"/>"),
                      std::string::npos);
            // Batches follow on in order, from row 2 of each sheet.
            for (std::size_t r = 2;
                 sheet.find("<c r=\"B" + std::to_string(r) + "\">") != std::string::npos;
                 ++r, ++batch) {
                EXPECT_NE(sheet.find("<c r=\"B" + std::to_string(r) + "\"><v>" +
                                     std::to_string(batch) + "</v>"),
                          std::string::npos);
            }
        }
        EXPECT_EQ(batch, 6u) << "every batch once";
        EXPECT_EQ(
            parts.count("xl/worksheets/sheet" + std::to_string(row.filters.size() + 1) + ".xml"),
            0u);
    }
}

TEST_F(WorkbookTest, AnUnfinishedWorkbookLeavesTheOldFileAlone) {
    const fs::path file = folder_ / "report.xlsx";
    WriteFileBytes(file, "yesterday's report");
    {
        Workbook workbook;
        ASSERT_TRUE(workbook.Create(file));
        ASSERT_TRUE(workbook.BeginTable(kBatchTable));
        ASSERT_TRUE(AddBatch(workbook, "s", MakeBatch(1, u"1", u"2024/01/01 08:00:00", u"")));
    } // the report stopped before its end
    EXPECT_EQ(ReadFileBytes(file), "yesterday's report");
    EXPECT_FALSE(fs::exists(folder_ / "report.xlsx.new"));
}

TEST_F(WorkbookTest, TheReportWritesAWorkbookForAnXlsxName) {
    const fs::path floor = folder_ / "floor";
    fs::create_directories(floor / "line-1");
    fs::create_directories(floor / "line-2");
    WriteFileBytes(floor / "line-1" / "log.txt",
                   Utf16LeBytes(u"2,0012345,2024/01/01 08:00:01\n1,0012345,2024/01/01 08:00:00\n"));
    const std::u16string longScan(kCellCharacters + 100, u'x');
    WriteFileBytes(floor / "line-2" / "log.txt",
                   Utf16LeBytes(u"1," + longScan + u",2024/01/01 08:00:00\n"));
    const std::vector<std::string> written = {
        "line-1: 1 batches",
        "line-2: log.txt line 1: the scan is longer than a cell holds; the workbook shows its "
        "first 32767 characters"};
    struct Row {
        const char* name;
        const char* out;
        int exitCode;
        std::vector<std::string> messages;
    };
    const Row rows[] = {
        {"a workbook", "report.xlsx", kReportOk, written},
        {"the extension in any case", "REPORT.XLSX", kReportOk, written},
        {"a folder that is not there",
         "missing/report.xlsx",
         kReportIncomplete,
         {"report.xlsx: cannot be written"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path out = folder_ / row.out;
        std::ostringstream csv, err;
        EXPECT_EQ(RunReport({u"--out", out.u16string(), floor.u16string()}, csv, err),
                  row.exitCode);
        for (const std::string& message : row.messages) {
            EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
        }
        EXPECT_EQ(csv.str(), "") << "standard output stays empty";
        if (row.exitCode == kReportOk) {
            const auto parts = ReadZip(out);
            const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
            EXPECT_EQ(Occurrences(sheet, "<row "), 3u);
            EXPECT_NE(sheet.find("<t>" + std::string(kCellCharacters, 'x') + "</t>"),
                      std::string::npos);
        } else {
            EXPECT_FALSE(fs::exists(out.parent_path()));
        }
    }
}

TEST_F(WorkbookTest, TheWorkbookHoldsTheTotalsAndAChartOfThem) {
    const fs::path floor = folder_ / "floor";
    fs::create_directories(floor / "line-1");
    WriteFileBytes(floor / "line-1" / "log.txt",
                   Utf16LeBytes(u"error1 barcode difference,B,2024/01/03 07:10:00\n"
                                u"3,A,2024/01/02 07:10:00\n2,A,2024/01/02 06:20:00\n"
                                u"1,A,2024/01/02 06:10:00\n"));
    struct Row {
        const char* name;
        std::vector<std::u16string> args;
        std::vector<std::string> sheets;
        std::vector<std::string> chartData; // cells of its sheet
        std::string title;
    };
    const Row rows[] = {
        {"days",
         {},
         {"batches", "by day", "by reference", "chart data", "chart"},
         {"<t>2024/01/02</t>", "<c r=\"B2\"><v>3</v></c>", "<c r=\"C2\"><v>0</v></c>",
          "<t>2024/01/03</t>", "<c r=\"B3\"><v>0</v></c>", "<c r=\"C3\"><v>1</v></c>",
          "<t>line-1 good</t>", "<t>line-1 errors</t>"},
         "Good and errors per day"},
        {"a period of one day: hours",
         {u"--since", u"2024/01/02", u"--until", u"2024/01/02"},
         {"batches", "by day", "by reference", "chart data", "chart"},
         {"<t>2024/01/02 06:00</t>", "<c r=\"B2\"><v>2</v></c>", "<t>2024/01/02 07:00</t>",
          "<c r=\"B3\"><v>1</v></c>"},
         "Good and errors per hour, 2024/01/02"},
        {"places found: those alone", {u"--find", u"A"}, {"found"}, {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path out = folder_ / "report.xlsx";
        std::vector<std::u16string> args = row.args;
        args.insert(args.end(), {u"--out", out.u16string(), floor.u16string()});
        std::ostringstream csv, err;
        ASSERT_EQ(RunReport(args, csv, err), kReportOk) << err.str();
        const auto parts = ReadZip(out);
        const std::string& book = parts.at("xl/workbook.xml");
        for (std::size_t i = 0; i < row.sheets.size(); ++i) {
            EXPECT_NE(book.find("<sheet name=\"" + row.sheets[i] + "\" sheetId=\"" +
                                std::to_string(i + 1) + "\""),
                      std::string::npos)
                << row.sheets[i];
        }
        EXPECT_EQ(Occurrences(book, "<sheet "), row.sheets.size());
        if (row.chartData.empty()) {
            EXPECT_EQ(parts.count("xl/charts/chart1.xml"), 0u);
            continue;
        }
        const std::string& data = parts.at("xl/worksheets/sheet4.xml");
        for (const std::string& cell : row.chartData) {
            EXPECT_NE(data.find(cell), std::string::npos) << cell;
        }
        const std::string& chart = parts.at("xl/charts/chart1.xml");
        for (const std::string& part :
             {std::string("<c:barChart><c:barDir val=\"col\"/>"), "<a:t>" + row.title + "</a:t>",
              std::string("<c:f>'chart data'!$B$2:$B$3</c:f>"),
              std::string("<c:f>'chart data'!$A$2:$A$3</c:f>")}) {
            EXPECT_NE(chart.find(part), std::string::npos) << part;
        }
        EXPECT_NE(parts.at("xl/worksheets/sheet5.xml").find("<drawing r:id=\"rId1\"/>"),
                  std::string::npos);
    }
}

} // namespace
