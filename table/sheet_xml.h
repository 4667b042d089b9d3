// The markup of a workbook's cells (Office Open XML): typed cells, so that a
// barcode stays text whatever it looks like and a time is a time that sorts
// and subtracts; text escaped as XML and the format need; column names, and
// widths estimated from the characters.
#pragma once

#include "table/cells.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What every part of the workbook opens with, and the namespaces its parts
// share.
inline constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr std::string_view kMainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kRelationshipNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

inline constexpr std::size_t kCellCharacters = 32767; // what a cell holds
// The styles every sheet's cells take: the default, the header's bold and a
// time's yyyy/mm/dd hh:mm:ss.
inline constexpr int kHeaderStyle = 1;
inline constexpr int kTimeStyle = 2;

// The spreadsheet's serial time of a line's time, from the seconds it
// carries: days since 1899-12-30, the time of day as their fraction. None
// for a time that does not exist or was read without its seconds, and
// before 1900-03-01, where spreadsheets count a day that never was.
std::optional<double> SpreadsheetTime(const LineTime& time);

// An inline string cell's content, <is>...</is>: XML-escaped, characters XML
// cannot carry written as _xHHHH_ (and a literal "_xHHHH_" guarded), cut to
// kCellCharacters.
std::string InlineString(std::u16string_view text);
// The same for text that is no scan: markup escaped.
std::string InlineWord(std::string_view utf8);

// UTF-8 text for XML content or a quoted attribute: markup escaped.
std::string XmlEscaped(std::string_view utf8);

// Width estimated in characters of the sheet's font: East Asian wide
// characters take two, combining marks none.
std::size_t TextWidth(std::u16string_view text);

// The letters of a column: A ... Z, AA, AB, ...
std::string ColumnName(std::size_t index);
// "B7" for column 1, row 7.
std::string CellName(std::size_t column, std::uint64_t row);
// A number as the format writes it, exactly.
std::string Decimal(double value);

// Appends the cell at (column, row), <c r=... s=... t=...>...</c>, nothing
// for an empty one; its width.
std::size_t AppendCellXml(std::string& xml, std::size_t column, std::uint64_t row, const Cell& cell,
                          int style = 0);
// The styles part those cells refer to.
std::string SheetStyles();
