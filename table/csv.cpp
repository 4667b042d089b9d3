// CSV fields and rows of the report's tables.
#include "table/csv.h"

#include "base/utf16.h"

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

std::string CsvHeader(const TableShape& table) {
    std::string header;
    for (const std::string_view name : table.columns) {
        header.append(header.empty() ? "" : ",").append(name);
    }
    return header.append(kCsvLineEnd);
}

void AppendCsvRow(std::string& rows, const Row& row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        rows += i == 0 ? "" : ",";
        const Cell& cell = row[i];
        switch (cell.kind) {
        case CellKind::Empty:
            break;
        case CellKind::Text:
            AppendCsvField(rows, Utf16ToUtf8(cell.text));
            break;
        case CellKind::Word:
            AppendCsvField(rows, cell.word);
            break;
        case CellKind::Count:
            rows += std::to_string(cell.count);
            break;
        case CellKind::Time:
            AppendCsvField(rows, Utf16ToUtf8(cell.time->text));
            break;
        }
    }
    rows.append(kCsvLineEnd);
}
