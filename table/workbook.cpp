// The batch report as a workbook: its XML parts, streamed into a zip as
// batches end. One long job, the format's own: the parts' markup, the
// styles that type the cells, and the sheets split at the format's limit.
#include "table/workbook.h"

#include "base/path_text.h"
#include "base/utf16.h"
#include "eventlog/contract/log_time.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelationshipNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kSheetName = "batches";
constexpr std::size_t kSheetHeadBytes = 2048; // room for the range, views and widths
constexpr std::size_t kRowsBlockBytes = 1 << 16;
constexpr int kHeaderStyle = 1;          // bold
constexpr int kTimeStyle = 2;            // yyyy/mm/dd hh:mm:ss
constexpr std::size_t kFilterButton = 2; // the header's filter arrow takes room
constexpr double kLargestWidth = 255;
constexpr double kWidthPadding = 1.5;
// Serial days of spreadsheets: 1970-01-01 is day 25569, and from 1900-03-01,
// day 61, on they count no day that never was.
constexpr std::int64_t kSerialOf1970 = 25569;
constexpr std::int64_t kFirstTrueSerial = 61;

bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsCombining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x3099 && c <= 0x309A) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

bool IsHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// "_x0041_" in a cell's text would be read back as "A".
bool StartsEscapeLike(std::u16string_view text, std::size_t i) {
    constexpr std::size_t kEscapeLength = 7;
    if (text.size() - i < kEscapeLength || text[i + 1] != u'x' || text[i + 6] != u'_') {
        return false;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                       text.begin() + static_cast<std::ptrdiff_t>(i) + 6, IsHexDigit);
}

void AppendEscapedCode(std::string& xml, char32_t c) {
    char code[8];
    std::snprintf(code, sizeof code, "_x%04X_", static_cast<unsigned>(c));
    xml += code;
}

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Cut to what a cell holds, never between the halves of a character.
std::u16string_view CellSized(std::u16string_view text) {
    if (text.size() <= kCellCharacters) {
        return text;
    }
    const bool splitPair =
        text[kCellCharacters - 1] >= 0xD800 && text[kCellCharacters - 1] <= 0xDBFF;
    return text.substr(0, kCellCharacters - (splitPair ? 1 : 0));
}

// The letter of a column: A, B, ...
char ColumnLetter(std::size_t index) {
    return static_cast<char>('A' + index);
}

std::string Decimal(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// <c r="B2" s="1" t="inlineStr">content</c>: no s in the default style, no t
// for a number.
void AppendCell(std::string& xml, Column column, std::uint64_t row, int style, bool text,
                std::string_view content) {
    xml += "<c r=\"";
    xml += ColumnLetter(ColumnIndex(column));
    xml += std::to_string(row);
    if (style != 0) {
        xml += "\" s=\"";
        xml += std::to_string(static_cast<std::uint64_t>(style));
    }
    xml += text ? "\" t=\"inlineStr\">" : "\">";
    xml += content;
    xml += "</c>";
}

void AppendTextCell(std::string& xml, Column column, std::uint64_t row, std::string_view content,
                    int style = 0) {
    AppendCell(xml, column, row, style, true, content);
}

void AppendNumberCell(std::string& xml, Column column, std::uint64_t row, std::string_view value,
                      int style = 0) {
    AppendCell(xml, column, row, style, false, "<v>" + std::string(value) + "</v>");
}

// A time cell, text when the log wrote no time, nothing when it is empty.
std::size_t AppendStampCell(std::string& xml, Column column, std::uint64_t row,
                            const LineTime& stamp) {
    if (stamp.text.empty()) {
        return 0;
    }
    if (const auto time = SpreadsheetTime(stamp)) {
        AppendNumberCell(xml, column, row, Decimal(*time), kTimeStyle);
    } else {
        AppendTextCell(xml, column, row, InlineString(stamp.text));
    }
    return TextWidth(stamp.text);
}

std::size_t AppendCountCell(std::string& xml, Column column, std::uint64_t row,
                            std::int64_t count) {
    const std::string text = std::to_string(count);
    AppendNumberCell(xml, column, row, text);
    return text.size();
}

std::string SheetName(std::size_t index) {
    return index == 1 ? std::string(kSheetName)
                      : std::string(kSheetName) + " (" + std::to_string(index) + ")";
}

std::string SheetPart(std::size_t index) {
    return "xl/worksheets/sheet" + std::to_string(index) + ".xml";
}

// The header and `rows` batches below it.
std::string TableRange(std::uint64_t rows) {
    return std::string("A1:") + ColumnLetter(kColumnCount - 1) + std::to_string(rows + 1);
}

// What comes before the rows, known once they are all written: the range
// they fill, and each column's width.
std::string SheetHead(bool first, std::uint64_t rows, const ColumnWidths& widths) {
    std::string head(kXmlDeclaration);
    head += "<worksheet xmlns=\"" + std::string(kMainNamespace) + "\" xmlns:r=\"" +
            std::string(kRelationshipNamespace) + "\">";
    head += "<dimension ref=\"" + TableRange(rows) + "\"/>";
    head += first ? "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">"
                  : "<sheetViews><sheetView workbookViewId=\"0\">";
    head += "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
            "<selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/>"
            "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><cols>";
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        const double width =
            std::min(kLargestWidth, static_cast<double>(widths[i]) + kWidthPadding);
        const std::string column = std::to_string(i + 1);
        head.append("<col min=\"").append(column).append("\" max=\"").append(column);
        head.append("\" width=\"").append(Decimal(width)).append("\" customWidth=\"1\"/>");
    }
    head += "</cols>";
    // The rest of the room kept for the head is blank space between elements.
    const std::string_view open = "<sheetData>";
    head.append(kSheetHeadBytes - head.size() - open.size(), ' ');
    head += open;
    return head;
}

std::string ContentTypes(std::size_t sheets) {
    std::string xml(kXmlDeclaration);
    xml += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    for (std::size_t i = 1; i <= sheets; ++i) {
        xml += "<Override PartName=\"/" + SheetPart(i) +
               "\" ContentType=\"application/"
               "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    }
    return xml + "</Types>";
}

std::string PackageRelationships() {
    return std::string(kXmlDeclaration) + "<Relationships xmlns=\"" +
           std::string(kPackageRelationships) + "\"><Relationship Id=\"rId1\" Type=\"" +
           std::string(kRelationshipNamespace) +
           "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
}

std::string WorkbookRelationships(std::size_t sheets) {
    std::string xml(kXmlDeclaration);
    xml += "<Relationships xmlns=\"" + std::string(kPackageRelationships) + "\">";
    for (std::size_t i = 1; i <= sheets; ++i) {
        xml += "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"" +
               std::string(kRelationshipNamespace) + "/worksheet\" Target=\"worksheets/sheet" +
               std::to_string(i) + ".xml\"/>";
    }
    xml += "<Relationship Id=\"rId" + std::to_string(sheets + 1) + "\" Type=\"" +
           std::string(kRelationshipNamespace) + "/styles\" Target=\"styles.xml\"/>";
    return xml + "</Relationships>";
}

// `rows` holds each sheet's batches, for the range its filter covers.
std::string WorkbookPart(const std::vector<std::uint64_t>& rows) {
    std::string xml(kXmlDeclaration);
    xml += "<workbook xmlns=\"" + std::string(kMainNamespace) + "\" xmlns:r=\"" +
           std::string(kRelationshipNamespace) +
           "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>";
    for (std::size_t i = 1; i <= rows.size(); ++i) {
        xml += "<sheet name=\"" + SheetName(i) + "\" sheetId=\"" + std::to_string(i) +
               "\" r:id=\"rId" + std::to_string(i) + "\"/>";
    }
    xml += "</sheets><definedNames>";
    for (std::size_t i = 1; i <= rows.size(); ++i) {
        xml += "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"" +
               std::to_string(i - 1) + "\" hidden=\"1\">'" + SheetName(i) + "'!$A$1:$" +
               ColumnLetter(kColumnCount - 1) + "$" + std::to_string(rows[i - 1] + 1) +
               "</definedName>";
    }
    return xml + "</definedNames></workbook>";
}

std::string Styles() {
    return std::string(kXmlDeclaration) + "<styleSheet xmlns=\"" + std::string(kMainNamespace) +
           "\">"
           "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy/mm/dd hh:mm:ss\"/>"
           "</numFmts>"
           "<fonts count=\"2\">"
           "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
           "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border>"
           "</borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"3\">"
           "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
           "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyFont=\"1\"/>"
           "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyNumberFormat=\"1\"/></cellXfs>"
           "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
           "</cellStyles></styleSheet>";
}

} // namespace

std::optional<double> SpreadsheetTime(const LineTime& time) {
    const std::optional<std::int64_t> seconds = time.exists ? time.seconds : std::nullopt;
    if (!seconds) {
        return std::nullopt;
    }
    const std::int64_t days = FloorDivide(*seconds, kSecondsPerDay);
    const std::int64_t serialDay = days + kSerialOf1970;
    if (serialDay < kFirstTrueSerial) {
        return std::nullopt;
    }
    return static_cast<double>(serialDay) +
           static_cast<double>(*seconds - days * kSecondsPerDay) / kSecondsPerDay;
}

std::string InlineString(std::u16string_view text) {
    text = CellSized(text);
    std::string xml = !text.empty() && (IsSpace(text.front()) || IsSpace(text.back()))
                          ? "<is><t xml:space=\"preserve\">"
                          : "<is><t>";
    for (std::size_t i = 0; i < text.size();) {
        const bool escapeLike = text[i] == u'_' && StartsEscapeLike(text, i);
        const char32_t c = NextCodePoint(text, i);
        if (escapeLike) {
            xml += "_x005F_";
        } else if (c == U'&') {
            xml += "&amp;";
        } else if (c == U'<') {
            xml += "&lt;";
        } else if (c == U'>') {
            xml += "&gt;";
        } else if ((c < 0x20 && c != U'\t' && c != U'\n') || c == 0xFFFE || c == 0xFFFF) {
            AppendEscapedCode(xml, c); // a carriage return too: XML would make it a line feed
        } else {
            AppendUtf8(xml, c);
        }
    }
    return xml + "</t></is>";
}

std::size_t TextWidth(std::u16string_view text) {
    text = CellSized(text);
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = NextCodePoint(text, i);
        width += IsWide(c) ? 2 : IsCombining(c) ? 0 : 1;
    }
    return width;
}

Workbook::Workbook(SheetLimits limits) : limits_(limits) {}

Workbook::~Workbook() = default;

bool Workbook::Create(const std::filesystem::path& file) {
    created_ = file_.Begin(PathText(file)) && zip_.Begin(file_.file());
    return created_;
}

bool Workbook::BeginSheet() {
    ++sheets_;
    sheetOpen_ = true;
    sheetRows_ = 0;
    sheetBytes_ = 0;
    widths_ = {};
    if (!zip_.BeginEntry(SheetPart(sheets_), kSheetHeadBytes)) {
        return false;
    }
    rows_ += "<row r=\"1\">";
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        const std::u16string name = Utf8ToUtf16(kColumnNames[i]);
        AppendTextCell(rows_, static_cast<Column>(i), 1, InlineString(name), kHeaderStyle);
        widths_[i] = TextWidth(name) + kFilterButton;
    }
    rows_ += "</row>";
    return true;
}

bool Workbook::WriteRows(bool all) {
    if (!all && rows_.size() < kRowsBlockBytes) {
        return true;
    }
    sheetBytes_ += rows_.size();
    const bool written = zip_.Write(rows_);
    rows_.clear();
    return written;
}

bool Workbook::EndSheet() {
    sheetOpen_ = false;
    rows_ += "</sheetData><autoFilter ref=\"" + TableRange(sheetRows_) + "\"/></worksheet>";
    sheetRowCounts_.push_back(sheetRows_);
    return WriteRows(true) && zip_.EndEntry(SheetHead(sheets_ == 1, sheetRows_, widths_));
}

ColumnWidths Workbook::AppendRow(std::string_view stationCell, const Batch& batch) {
    const std::uint64_t row = sheetRows_ + 2; // below the header
    ColumnWidths widths{};
    rows_ += "<row r=\"" + std::to_string(row) + "\">";
    AppendTextCell(rows_, Column::Station, row, stationCell);
    widths[ColumnIndex(Column::Station)] = stationWidth_;
    widths[ColumnIndex(Column::Batch)] =
        AppendCountCell(rows_, Column::Batch, row, static_cast<std::int64_t>(batch.number));
    widths[ColumnIndex(Column::Started)] =
        AppendStampCell(rows_, Column::Started, row, batch.started);
    widths[ColumnIndex(Column::Ended)] = AppendStampCell(rows_, Column::Ended, row, batch.ended);
    const std::string_view endedBy = BatchEndName(batch.endedBy);
    AppendTextCell(rows_, Column::EndedBy, row, "<is><t>" + std::string(endedBy) + "</t></is>");
    widths[ColumnIndex(Column::EndedBy)] = endedBy.size();
    AppendTextCell(rows_, Column::Reference, row, InlineString(batch.reference));
    widths[ColumnIndex(Column::Reference)] = TextWidth(batch.reference);
    widths[ColumnIndex(Column::Good)] = AppendCountCell(rows_, Column::Good, row, batch.good);
    widths[ColumnIndex(Column::Mismatch)] =
        AppendCountCell(rows_, Column::Mismatch, row, batch.mismatch);
    widths[ColumnIndex(Column::DoubleRead)] =
        AppendCountCell(rows_, Column::DoubleRead, row, batch.doubleRead);
    rows_ += "</row>";
    return widths;
}

bool Workbook::AddRow(std::string_view station, const Batch& batch) {
    if (station != station_ || stationCell_.empty()) {
        station_ = station;
        const std::u16string text = Utf8ToUtf16(station);
        stationCell_ = InlineString(text);
        stationWidth_ = TextWidth(text);
    }
    if (!sheetOpen_ && !BeginSheet()) {
        return false;
    }
    const std::size_t before = rows_.size();
    ColumnWidths widths = AppendRow(stationCell_, batch);
    const bool full = sheetRows_ + 1 > limits_.rows ||
                      (sheetRows_ > 0 && sheetBytes_ + rows_.size() > limits_.bytes);
    if (full) {
        // The row goes on a new sheet, numbered there.
        rows_.resize(before);
        if (!EndSheet() || !BeginSheet()) {
            return false;
        }
        widths = AppendRow(stationCell_, batch);
    }
    ++sheetRows_;
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        widths_[i] = std::max(widths_[i], widths[i]);
    }
    return WriteRows(false);
}

bool Workbook::WritePart(std::string_view name, const std::string& xml) {
    return zip_.BeginEntry(name) && zip_.Write(xml) && zip_.EndEntry();
}

bool Workbook::Finish() {
    if (!created_ || (!sheetOpen_ && sheets_ == 0 && !BeginSheet())) {
        return false;
    }
    const bool written = (!sheetOpen_ || EndSheet()) &&
                         WritePart("xl/workbook.xml", WorkbookPart(sheetRowCounts_)) &&
                         WritePart("xl/_rels/workbook.xml.rels", WorkbookRelationships(sheets_)) &&
                         WritePart("xl/styles.xml", Styles()) &&
                         WritePart("_rels/.rels", PackageRelationships()) &&
                         WritePart("[Content_Types].xml", ContentTypes(sheets_)) && zip_.Finish();
    return written && file_.Commit(); // else the new file is removed
}
