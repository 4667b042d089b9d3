// CSV fields and rows of the report.
#include "table/csv.h"

#include "base/utf16.h"
#include "table/columns.h"

void AppendCsvField(std::string& row, std::string_view utf8) {
    const bool formula =
        !utf8.empty() && std::string_view("=+-@\t\r").find(utf8.front()) != std::string_view::npos;
    const bool quote = formula || utf8.find_first_of(",\"\r\n") != std::string_view::npos;
    if (!quote) {
        row += utf8;
        return;
    }
    row += '"';
    if (formula) {
        row += '\'';
    }
    for (const char c : utf8) {
        row += c;
        if (c == '"') {
            row += '"';
        }
    }
    row += '"';
}

std::string CsvHeader() {
    std::string header;
    for (const std::string_view name : kColumnNames) {
        header.append(header.empty() ? "" : ",").append(name);
    }
    return header.append(kCsvLineEnd);
}

std::string CsvRow(std::string_view station, const Batch& batch) {
    std::string row;
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        row += i == 0 ? "" : ",";
        switch (static_cast<Column>(i)) {
        case Column::Station:
            AppendCsvField(row, station);
            break;
        case Column::Batch:
            row += std::to_string(batch.number);
            break;
        case Column::Started:
            AppendCsvField(row, Utf16ToUtf8(batch.started.text));
            break;
        case Column::Ended:
            AppendCsvField(row, Utf16ToUtf8(batch.ended.text));
            break;
        case Column::EndedBy:
            row += BatchEndName(batch.endedBy);
            break;
        case Column::Reference:
            AppendCsvField(row, Utf16ToUtf8(batch.reference));
            break;
        case Column::Good:
            row += std::to_string(batch.good);
            break;
        case Column::Mismatch:
            row += std::to_string(batch.mismatch);
            break;
        case Column::DoubleRead:
            row += std::to_string(batch.doubleRead);
            break;
        }
    }
    return row.append(kCsvLineEnd);
}
