// The report over a floor: every station's batches, oldest first, as CSV
// rows or as a workbook's rows; or, as asked, the totals by day or by
// reference, or the places codes were found; each station followed by its
// messages on the message stream, and a summary per station after them
// all. A period keeps the batches with lines inside it, each counting the
// lines inside; their numbers are those of the whole report.
#pragma once

#include "floor/outcome.h"
#include "table/cells.h"
#include "questions/report_query.h"
#include "questions/station_source.h"

#include <filesystem>
#include <functional>
#include <ostream>
#include <vector>

// The stations' batches are read from `source`: their files unless given;
// the stations are those under `paths`, or `stations` where a caller found
// them already (the board, whose floor is listed at every refresh).

// The CSV to `csv`, header first.
ReportOutcome WriteCsvReport(const std::vector<std::filesystem::path>& paths,
                             const ReportQuery& query, std::ostream& csv, std::ostream& err,
                             StationSource* source = nullptr,
                             const std::vector<Station>* stations = nullptr);
// The table a CSV of `query` holds.
const TableShape& AnswerTable(const ReportQuery& query);
// The CSV's rows, each to `sink` in order, for a caller that shows them.
using RowSink = std::function<void(const Row& row)>;
ReportOutcome WriteRowsReport(const std::vector<Station>& stations, const ReportQuery& query,
                              const RowSink& sink, std::ostream& err,
                              StationSource* source = nullptr);
// The CSV to `file`, made anew.
ReportOutcome WriteCsvReportFile(const std::filesystem::path& file,
                                 const std::vector<std::filesystem::path>& paths,
                                 const ReportQuery& query, std::ostream& err,
                                 StationSource* source = nullptr);
// The workbook to `file`, put in its place once complete: the batches, the
// totals by day and by reference, and a chart of the days; or the places
// found.
ReportOutcome WriteWorkbookReport(const std::filesystem::path& file,
                                  const std::vector<std::filesystem::path>& paths,
                                  const ReportQuery& query, std::ostream& err,
                                  StationSource* source = nullptr,
                                  const std::vector<Station>* stations = nullptr);
