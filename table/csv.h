// The report's tables as CSV (RFC 4180): UTF-8 with a byte-order mark, CRLF
// line ends, a header row naming the columns, then a row per line of the
// table.
#pragma once

#include "table/cells.h"

#include <string>
#include <string_view>

inline constexpr std::string_view kCsvByteOrderMark = "\xEF\xBB\xBF";
inline constexpr std::string_view kCsvLineEnd = "\r\n";

// One field, quoted when needed. Text that a spreadsheet would take for a
// formula gets a leading apostrophe.
void AppendCsvField(std::string& row, std::string_view utf8);

// The header row of `table` and its line end.
std::string CsvHeader(const TableShape& table);
// A row's fields and its line end, appended to `rows`.
void AppendCsvRow(std::string& rows, const Row& row);
