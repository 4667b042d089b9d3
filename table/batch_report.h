// The batch report over a floor: every station's batches, oldest first, as
// CSV rows or as a workbook's rows, each station followed by its messages on
// the message stream, and a summary per station after them all.
#pragma once

#include "floor/outcome.h"

#include <filesystem>
#include <ostream>
#include <vector>

// The CSV to `csv`, header first.
ReportOutcome WriteCsvReport(const std::vector<std::filesystem::path>& paths, std::ostream& csv,
                             std::ostream& err);
// The CSV to `file`, made anew.
ReportOutcome WriteCsvReportFile(const std::filesystem::path& file,
                                 const std::vector<std::filesystem::path>& paths,
                                 std::ostream& err);
// The workbook to `file`, put in its place once complete.
ReportOutcome WriteWorkbookReport(const std::filesystem::path& file,
                                  const std::vector<std::filesystem::path>& paths,
                                  std::ostream& err);
