// The report's nine columns, in their order: the CSV's header and fields,
// and the workbook's.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

enum class Column {
    Station,
    Batch,
    Started,
    Ended,
    EndedBy,
    Reference,
    Good,
    Mismatch,
    DoubleRead,
};

inline constexpr std::array<std::string_view, 9> kColumnNames = {
    "station",   "batch", "started",  "ended",       "ended_by",
    "reference", "good",  "mismatch", "double_read",
};
inline constexpr std::size_t kColumnCount = kColumnNames.size();

static_assert(static_cast<std::size_t>(Column::DoubleRead) + 1 == kColumnCount,
              "a name for every column");

constexpr std::size_t ColumnIndex(Column column) {
    return static_cast<std::size_t>(column);
}
