// The report as a spreadsheet workbook (Office Open XML): a sheet for each
// table, with typed cells under a bold, frozen, filtered header, streamed
// into the archive as the rows come, so that memory stays flat whatever the
// logs' size; and a sheet holding a real chart of the figures per day.
#pragma once

#include "os/file_replacement.h"
#include "table/cells.h"
#include "table/sheet_xml.h"
#include "table/workbook_chart.h"
#include "table/zip_writer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::uint64_t kSheetRows = 1048575; // a sheet's rows below its header
// A sheet's XML is kept well within what one archive entry holds.
inline constexpr std::uint64_t kSheetBytes = std::uint64_t{1} << 30;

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
    // Begins a table on a sheet of its own named after it, under its
    // header; a full sheet goes on on "name (2)", and so on. One table is
    // written at a time.
    bool BeginTable(const TableShape& table);
    // A row of the table begun.
    bool AddRow(const Row& row);
    bool EndTable();
    // The figures on a sheet of their own, `dataName`, as a table, and a
    // column chart of them, titled `title`, on a sheet `chartName`.
    bool AddChart(std::string_view chartName, std::string_view dataName, std::string_view title,
                  const ChartData& data);
    // Completes the workbook and renames it over `file`.
    bool Finish();

    ZipError error() const { return zip_.error(); }

  private:
    struct Sheet {
        std::string name;
        std::uint64_t rows = 0;  // below its header, for its filter
        std::size_t columns = 0; // of its table
        bool chart = false;      // it holds a chart, and no table
    };

    bool BeginSheet();
    bool EndSheet();
    bool WriteRows(bool all);
    bool WritePart(std::string_view name, const std::string& xml);
    std::size_t AppendRowXml(const Row& row, std::vector<std::size_t>& widths);

    SheetLimits limits_;
    FileReplacement file_;
    ZipWriter zip_;
    bool created_ = false;
    std::vector<Sheet> sheets_;
    std::vector<std::size_t> charts_; // the sheets holding a chart, by chart
    // The table being written, and its sheet.
    const TableShape* table_ = nullptr;
    std::size_t tableSheets_ = 0; // its sheets so far
    bool sheetOpen_ = false;
    std::uint64_t sheetBytes_ = 0;
    std::vector<std::size_t> widths_;
    std::string rows_; // rows not yet handed to the archive
};
