// The batch report as a spreadsheet workbook (Office Open XML), with typed
// cells: a barcode stays text whatever it looks like, and a time is a time
// that sorts and subtracts. Rows are streamed into the archive as batches
// end, so memory stays flat whatever the logs' size.
#pragma once

#include "os/file_replacement.h"
#include "batches/batch_rule.h"
#include "table/columns.h"
#include "table/zip_writer.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::uint64_t kSheetRows = 1048575; // a sheet's rows below its header
// A sheet's XML is kept well within what one archive entry holds.
inline constexpr std::uint64_t kSheetBytes = std::uint64_t{1} << 30;
inline constexpr std::size_t kCellCharacters = 32767;       // what a cell holds
using ColumnWidths = std::array<std::size_t, kColumnCount>; // in characters

// The spreadsheet's serial time of a line's time: days since 1899-12-30,
// the time of day as their fraction. None for a time that does not exist,
// and before 1900-03-01, where spreadsheets count a day that never was.
std::optional<double> SpreadsheetTime(const LineTime& time);

// An inline string cell's content, <is>...</is>: XML-escaped, characters XML
// cannot carry written as _xHHHH_ (and a literal "_xHHHH_" guarded), cut to
// kCellCharacters.
std::string InlineString(std::u16string_view text);

// Width estimated in characters of the sheet's font: East Asian wide
// characters take two, combining marks none.
std::size_t TextWidth(std::u16string_view text);

struct SheetLimits {
    std::uint64_t rows = kSheetRows;
    std::uint64_t bytes = kSheetBytes;
};

class Workbook {
  public:
    explicit Workbook(SheetLimits limits = {});
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // Starts the workbook beside `file`; nothing is under its name before
    // Finish, and what is not finished is removed.
    bool Create(const std::filesystem::path& file);
    // One batch's row. A full sheet continues on "batches (2)", and so on.
    bool AddRow(std::string_view station, const Batch& batch);
    // Completes the workbook and renames it over `file`.
    bool Finish();

    ZipError error() const { return zip_.error(); }

  private:
    bool BeginSheet();
    bool EndSheet();
    bool WriteRows(bool all);
    // Appends the row below the sheet's rows so far; its cells' widths.
    ColumnWidths AppendRow(std::string_view stationCell, const Batch& batch);
    bool WritePart(std::string_view name, const std::string& xml);

    SheetLimits limits_;
    FileReplacement file_;
    ZipWriter zip_;
    bool created_ = false;
    bool sheetOpen_ = false;
    std::size_t sheets_ = 0;
    std::vector<std::uint64_t> sheetRowCounts_; // of the sheets ended
    std::uint64_t sheetRows_ = 0;               // batches on the current sheet
    std::uint64_t sheetBytes_ = 0;
    ColumnWidths widths_{};
    std::string rows_; // rows not yet handed to the archive
    std::string station_;
    std::string stationCell_;
    std::size_t stationWidth_ = 0;
};
