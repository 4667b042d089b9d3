// The workbook's parts, streamed into a zip: each table's sheets as their
// rows come, then the parts that name them, their charts' drawings and the
// styles.
#include "table/workbook.h"

#include "base/path_text.h"
#include "base/utf16.h"
#include "table/workbook_chart.h"

#include <algorithm>

namespace {

constexpr std::string_view kPackageRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kContentTypePrefix = "application/vnd.openxmlformats-officedocument.";
constexpr std::size_t kSheetHeadBytes = 8192; // room for the range, views and widths
constexpr std::size_t kRowsBlockBytes = 1 << 16;
constexpr std::size_t kFilterButton = 2; // the header's filter arrow takes room
constexpr double kLargestWidth = 255;
constexpr double kWidthPadding = 1.5;

std::string SheetPart(std::size_t index) {
    return "xl/worksheets/sheet" + std::to_string(index) + ".xml";
}

// The header and `rows` rows below it.
std::string TableRange(std::size_t columns, std::uint64_t rows) {
    return "A1:" + CellName(std::max<std::size_t>(columns, 1) - 1, rows + 1);
}

std::string WorksheetOpen() {
    return std::string(kXmlDeclaration) + "<worksheet xmlns=\"" + std::string(kMainNamespace) +
           "\" xmlns:r=\"" + std::string(kRelationshipNamespace) + "\">";
}

// What comes before a table's rows, known once they are all written: the
// range they fill, and each column's width.
std::string SheetHead(bool first, std::uint64_t rows, const std::vector<std::size_t>& widths) {
    std::string head = WorksheetOpen();
    head += "<dimension ref=\"" + TableRange(widths.size(), rows) + "\"/>";
    head += first ? "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">"
                  : "<sheetViews><sheetView workbookViewId=\"0\">";
    head += "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"
            "<selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/>"
            "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><cols>";
    for (std::size_t i = 0; i < widths.size(); ++i) {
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

// A sheet that holds only its chart.
// A sheet of a chart alone, printed on one landscape page.
std::string ChartSheet() {
    return WorksheetOpen() +
           "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>"
           "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetData/>"
           "<pageSetup orientation=\"landscape\" fitToWidth=\"1\" fitToHeight=\"1\"/>"
           "<drawing r:id=\"rId1\"/></worksheet>";
}

std::string Override(const std::string& part, std::string_view type) {
    return "<Override PartName=\"/" + part + "\" ContentType=\"" + std::string(kContentTypePrefix) +
           std::string(type) + "\"/>";
}

std::string ContentTypes(std::size_t sheets, std::size_t charts) {
    std::string xml(kXmlDeclaration);
    xml += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    xml += Override("xl/workbook.xml", "spreadsheetml.sheet.main+xml");
    xml += Override("xl/styles.xml", "spreadsheetml.styles+xml");
    for (std::size_t i = 1; i <= sheets; ++i) {
        xml += Override(SheetPart(i), "spreadsheetml.worksheet+xml");
    }
    for (std::size_t k = 1; k <= charts; ++k) {
        xml += Override(DrawingPart(k), "drawing+xml");
        xml += Override(ChartPart(k), "drawingml.chart+xml");
    }
    return xml + "</Types>";
}

std::string Relationship(std::size_t id, std::string_view type, const std::string& target) {
    return "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"" +
           std::string(kRelationshipNamespace) + "/" + std::string(type) + "\" Target=\"" + target +
           "\"/>";
}

std::string Relationships(const std::string& inside) {
    return std::string(kXmlDeclaration) + "<Relationships xmlns=\"" +
           std::string(kPackageRelationships) + "\">" + inside + "</Relationships>";
}

std::string PackageRelationships() {
    return Relationships(Relationship(1, "officeDocument", "xl/workbook.xml"));
}

std::string WorkbookRelationships(std::size_t sheets) {
    std::string inside;
    for (std::size_t i = 1; i <= sheets; ++i) {
        inside += Relationship(i, "worksheet", "worksheets/sheet" + std::to_string(i) + ".xml");
    }
    return Relationships(inside + Relationship(sheets + 1, "styles", "styles.xml"));
}

// A sheet's name as a formula names it.
std::string QuotedSheet(std::string_view name) {
    std::string quoted = "'";
    quoted.append(name);
    quoted += '\'';
    return quoted;
}

} // namespace

Workbook::Workbook(SheetLimits limits) : limits_(limits) {}

Workbook::~Workbook() = default;

bool Workbook::Create(const std::filesystem::path& file) {
    created_ = file_.Begin(PathText(file)) && zip_.Begin(file_.file());
    return created_;
}

bool Workbook::BeginTable(const TableShape& table) {
    table_ = &table;
    tableSheets_ = 0;
    return BeginSheet();
}

bool Workbook::BeginSheet() {
    ++tableSheets_;
    const std::string name =
        tableSheets_ == 1 ? std::string(table_->name)
                          : std::string(table_->name) + " (" + std::to_string(tableSheets_) + ")";
    sheets_.push_back({name, 0, table_->columns.size(), false});
    sheetOpen_ = true;
    sheetBytes_ = 0;
    widths_.assign(table_->columns.size(), 0);
    if (!zip_.BeginEntry(SheetPart(sheets_.size()), kSheetHeadBytes)) {
        return false;
    }
    rows_ += "<row r=\"1\">";
    for (std::size_t i = 0; i < table_->columns.size(); ++i) {
        AppendCellXml(rows_, i, 1, WordCell(table_->columns[i]), kHeaderStyle);
        widths_[i] = table_->columns[i].size() + kFilterButton;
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
    Sheet& sheet = sheets_.back();
    rows_ += "</sheetData><autoFilter ref=\"" + TableRange(sheet.columns, sheet.rows) +
             "\"/></worksheet>";
    return WriteRows(true) && zip_.EndEntry(SheetHead(sheets_.size() == 1, sheet.rows, widths_));
}

std::size_t Workbook::AppendRowXml(const Row& row, std::vector<std::size_t>& widths) {
    const std::uint64_t number = sheets_.back().rows + 2; // below the header
    const std::size_t before = rows_.size();
    rows_ += "<row r=\"" + std::to_string(number) + "\">";
    widths.assign(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) {
        widths[i] = AppendCellXml(rows_, i, number, row[i]);
    }
    rows_ += "</row>";
    return before;
}

bool Workbook::AddRow(const Row& row) {
    if (!sheetOpen_) {
        return false;
    }
    std::vector<std::size_t> widths;
    const std::size_t before = AppendRowXml(row, widths);
    const bool full = sheets_.back().rows + 1 > limits_.rows ||
                      (sheets_.back().rows > 0 && sheetBytes_ + rows_.size() > limits_.bytes);
    if (full) {
        // The row goes on a new sheet, numbered there.
        rows_.resize(before);
        if (!EndSheet() || !BeginSheet()) {
            return false;
        }
        AppendRowXml(row, widths);
    }
    ++sheets_.back().rows;
    for (std::size_t i = 0; i < widths.size() && i < widths_.size(); ++i) {
        widths_[i] = std::max(widths_[i], widths[i]);
    }
    return WriteRows(false);
}

bool Workbook::EndTable() {
    const bool ended = !sheetOpen_ || EndSheet();
    table_ = nullptr;
    return ended;
}

bool Workbook::AddChart(std::string_view chartName, std::string_view dataName,
                        std::string_view title, const ChartData& data) {
    // The figures: a category a row, a series a column.
    TableShape shape{dataName, {"category"}};
    for (const std::string& series : data.series) {
        shape.columns.emplace_back(series);
    }
    if (!BeginTable(shape)) {
        return false;
    }
    for (std::size_t row = 0; row < data.categories.size(); ++row) {
        Row cells = {WordCell(data.categories[row])};
        for (const auto& values : data.values) {
            cells.push_back(CountCell(values[row]));
        }
        if (!AddRow(cells)) {
            return false;
        }
    }
    if (!EndTable()) {
        return false;
    }
    sheets_.push_back({std::string(chartName), 0, 0, true});
    charts_.push_back(sheets_.size());
    const std::size_t chart = charts_.size();
    const std::size_t sheet = sheets_.size();
    return WritePart(SheetPart(sheet), ChartSheet()) &&
           WritePart("xl/worksheets/_rels/sheet" + std::to_string(sheet) + ".xml.rels",
                     Relationships(Relationship(
                         1, "drawing", "../drawings/drawing" + std::to_string(chart) + ".xml"))) &&
           WritePart(DrawingPart(chart), DrawingXml()) &&
           WritePart("xl/drawings/_rels/drawing" + std::to_string(chart) + ".xml.rels",
                     Relationships(Relationship(
                         1, "chart", "../charts/chart" + std::to_string(chart) + ".xml"))) &&
           WritePart(ChartPart(chart), ChartXml(QuotedSheet(dataName), title, data));
}

bool Workbook::WritePart(std::string_view name, const std::string& xml) {
    return zip_.BeginEntry(name) && zip_.Write(xml) && zip_.EndEntry();
}

bool Workbook::Finish() {
    if (!created_) {
        return false;
    }
    if (sheets_.empty()) { // a workbook holds a sheet at least
        static const TableShape kEmpty = {"sheet", {}};
        if (!BeginTable(kEmpty) || !EndTable()) {
            return false;
        }
    }
    if (sheetOpen_ && !EndTable()) {
        return false;
    }
    std::string book(kXmlDeclaration);
    book += "<workbook xmlns=\"" + std::string(kMainNamespace) + "\" xmlns:r=\"" +
            std::string(kRelationshipNamespace) +
            "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>";
    for (std::size_t i = 1; i <= sheets_.size(); ++i) {
        book += "<sheet name=\"" + XmlEscaped(sheets_[i - 1].name) + "\" sheetId=\"" +
                std::to_string(i) + "\" r:id=\"rId" + std::to_string(i) + "\"/>";
    }
    book += "</sheets><definedNames>";
    for (std::size_t i = 1; i <= sheets_.size(); ++i) {
        const Sheet& sheet = sheets_[i - 1];
        if (sheet.chart) {
            continue;
        }
        const std::string range = TableRange(sheet.columns, sheet.rows);
        const std::size_t colon = range.find(':');
        book += "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"" +
                std::to_string(i - 1) + "\" hidden=\"1\">" + QuotedSheet(sheet.name) + "!$A$1:$" +
                range.substr(colon + 1, range.find_first_of("0123456789", colon) - colon - 1) +
                "$" + std::to_string(sheet.rows + 1) + "</definedName>";
    }
    book += "</definedNames></workbook>";
    const bool written =
        WritePart("xl/workbook.xml", book) &&
        WritePart("xl/_rels/workbook.xml.rels", WorkbookRelationships(sheets_.size())) &&
        WritePart("xl/styles.xml", SheetStyles()) &&
        WritePart("_rels/.rels", PackageRelationships()) &&
        WritePart("[Content_Types].xml", ContentTypes(sheets_.size(), charts_.size())) &&
        zip_.Finish();
    return written && file_.Commit(); // else the new file is removed
}
