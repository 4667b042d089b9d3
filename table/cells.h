// A row of one of the report's tables, whatever the output writes it to:
// each cell what it holds and how it reads. Cells are views of the caller's
// text and times, which last while the row is written.
#pragma once

#include "eventlog/contract/log_time.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class CellKind { Empty, Text, Word, Count, Time };

struct Cell {
    CellKind kind = CellKind::Empty;
    std::u16string_view text;       // Text: a scan, as it was scanned
    std::string_view word;          // Word: UTF-8 (a station's name, how a batch ended)
    std::int64_t count = 0;         // Count
    const LineTime* time = nullptr; // Time: a time as the log wrote it
};

inline Cell TextCell(std::u16string_view text) {
    return {CellKind::Text, text, {}, 0, nullptr};
}
inline Cell WordCell(std::string_view word) {
    return {CellKind::Word, {}, word, 0, nullptr};
}
inline Cell CountCell(std::int64_t count) {
    return {CellKind::Count, {}, {}, count, nullptr};
}
// An empty time (no such line) is an empty cell.
inline Cell TimeCell(const LineTime& time) {
    return time.text.empty() ? Cell{} : Cell{CellKind::Time, {}, {}, 0, &time};
}

using Row = std::vector<Cell>;

// A table: the name of its sheet in a workbook, and its columns in order.
struct TableShape {
    std::string_view name;
    std::vector<std::string_view> columns;
};
