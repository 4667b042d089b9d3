// The report as CSV (RFC 4180): UTF-8 with a byte-order mark, CRLF line
// ends, a header row naming the columns, then a row per batch.
#pragma once

#include "batches/batch_rule.h"

#include <string>
#include <string_view>

inline constexpr std::string_view kCsvByteOrderMark = "\xEF\xBB\xBF";
inline constexpr std::string_view kCsvLineEnd = "\r\n";

// One field, quoted when needed. Text that a spreadsheet would take for a
// formula gets a leading apostrophe.
void AppendCsvField(std::string& row, std::string_view utf8);

// The header row and its line end.
std::string CsvHeader();
// A batch's row and its line end.
std::string CsvRow(std::string_view station, const Batch& batch);
