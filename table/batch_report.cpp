// The report's pass over a floor, station by station, and what it writes:
// the batch rows as they come, the totals and the places found once the
// floor is read.
#include "table/batch_report.h"

#include "base/path_text.h"
#include "base/utf16.h"
#include "batches/station_batches.h"
#include "floor/messages.h"
#include "table/columns.h"
#include "table/csv.h"
#include "table/floor_figures.h"
#include "table/period_tally.h"
#include "table/report_messages.h"
#include "table/table_rows.h"
#include "table/workbook.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kOutputBlockBytes = 1 << 16; // rows are written out in blocks

// Where a table's rows go: CSV text written out in blocks, or a workbook's
// sheet.
struct RowOutput {
    std::ostream* csv = nullptr;
    Workbook* workbook = nullptr;
    std::string rows;
    bool written = true;

    void Add(const Row& row) {
        if (workbook) {
            written = workbook->AddRow(row) && written;
            return;
        }
        AppendCsvRow(rows, row);
        if (rows.size() >= kOutputBlockBytes) {
            Flush();
        }
    }

    void Flush() {
        if (csv) {
            *csv << rows;
        }
        rows.clear();
    }
};

// What a run makes: the table the CSV holds, and what it must keep of the
// floor for it.
struct Run {
    const ReportQuery& query;
    const TableShape* table = &kBatchTable; // of the CSV, or the workbook's first
    bool workbook = false;
    FloorFigures figures;
    RowOutput output;

    Run(const ReportQuery& asked, bool toWorkbook)
        : query(asked), workbook(toWorkbook), figures(asked) {
        if (query.find.Any()) {
            table = &kFoundTable;
        } else if (!workbook && query.by) {
            table = *query.by == TotalsBy::Day ? &kDayTable : &kReferenceTable;
        }
    }
    bool BatchRows() const { return table == &kBatchTable; }
    // Each line of a station is tallied: for a period, the totals, a search
    // or a workbook's days.
    bool Tallies() const { return query.period.Bounded() || !BatchRows() || workbook; }
    bool Hours() const { return table == &kDayTable || workbook; }
};

// Reads the station through the run: a row per batch that has lines inside
// the period, its tallies into the floor's figures; then names its
// problems. False when a file cannot be read (the others are still
// reported).
bool ReportStation(const Station& station, Run& run, std::ostream& err, StationTotals& totals) {
    std::vector<LineAt> cut; // references longer than a workbook's cell
    run.figures.BeginStation(station.name);
    PeriodTally tally(run.query, run.Hours());
    const bool tallies = run.Tallies();
    const bool bounded = run.query.period.Bounded();
    const BatchOutput out{
        .batch =
            [&](const Batch& batch) {
                const Tally counted = tallies ? tally.Take(batch.serial) : Tally{};
                if (bounded && !counted.any) {
                    return; // no line of it inside the period
                }
                if (tallies) {
                    run.figures.TakeBatch(batch, counted);
                }
                if (!run.BatchRows()) {
                    return;
                }
                if (run.workbook && batch.reference.size() > kCellCharacters &&
                    cut.size() < kMessagesPerStation) {
                    cut.push_back(batch.referenceAt);
                }
                run.output.Add(BatchCells(station.name, batch, bounded ? &counted : nullptr));
            },
        .shared =
            [&](const SharedStretch& stretch) {
                for (std::uint64_t serial = stretch.firstSerial;
                     tallies && serial <= stretch.lastSerial; ++serial) {
                    const Tally counted = tally.Take(serial);
                    if (counted.any) {
                        run.figures.TakeShared(counted, stretch.firstSerial);
                    }
                }
            },
    };
    const LineSink lines = tallies
                               ? LineSink([&](const LineRead& line, LineAt, std::uint64_t serial) {
                                     tally.TakeLine(line, serial);
                                 })
                               : LineSink{};
    const StationRead read = ReadStationBatches(station, out, lines);
    for (const std::string& problem : read.messages.problems) {
        Tell(err) << station.name << ": " << problem << "\n";
    }
    if (run.table == &kFoundTable) { // the places found so far go out, memory stays flat
        for (const FoundRow& row : run.figures.TakeFound()) {
            run.output.Add(FoundCells(row));
        }
    }
    run.output.Flush();
    PrintMessages(station, read, cut, err);
    totals = read.totals;
    return read.allRead;
}

// Every station under `paths`, each followed by its messages; the summary
// comes last. False when something could not be read.
bool ReportAll(const std::vector<fs::path>& paths, Run& run, std::ostream& err) {
    bool allRead = true;
    std::vector<std::pair<Station, StationTotals>> summaries;
    for (const fs::path& path : paths) {
        std::vector<Station> stations;
        Messages found;
        allRead = FindStations(path, stations, found) && allRead;
        TellMessages(err, found);
        for (Station& station : stations) {
            StationTotals totals;
            allRead = ReportStation(station, run, err, totals) && allRead;
            summaries.emplace_back(std::move(station), totals);
        }
    }
    for (const auto& [station, totals] : summaries) {
        PrintSummary(station, totals, err);
    }
    for (const std::u16string& code : run.figures.NotFound()) {
        Tell(err) << Utf16ToUtf8(code) << ": found nowhere\n";
    }
    return allRead;
}

// The totals the CSV holds, once the floor is read.
void WriteTotals(Run& run) {
    if (run.table == &kDayTable || run.table == &kReferenceTable) {
        for (const Row& row :
             run.table == &kDayTable ? run.figures.DayRows() : run.figures.ReferenceRows()) {
            run.output.Add(row);
        }
        run.output.Flush();
    }
}

// The workbook's tables after the batches: the totals, and the chart.
bool WriteWorkbookTotals(Run& run, Workbook& workbook) {
    if (run.table == &kFoundTable) {
        return true;
    }
    for (const auto& [table, rows] : {std::pair{&kDayTable, run.figures.DayRows()},
                                      std::pair{&kReferenceTable, run.figures.ReferenceRows()}}) {
        if (!workbook.BeginTable(*table)) {
            return false;
        }
        for (const Row& row : rows) {
            run.output.Add(row);
        }
        if (!workbook.EndTable()) {
            return false;
        }
    }
    return workbook.AddChart("chart", "chart data", run.figures.ChartTitle(), run.figures.Chart());
}

} // namespace

ReportOutcome WriteCsvReport(const std::vector<fs::path>& paths, const ReportQuery& query,
                             std::ostream& csv, std::ostream& err) {
    Run run(query, false);
    run.output.csv = &csv;
    csv << kCsvByteOrderMark << CsvHeader(*run.table);
    const bool allRead = ReportAll(paths, run, err);
    WriteTotals(run);
    csv.flush();
    if (!csv) {
        Tell(err) << "the report could not be written\n";
        return ReportOutcome::NotWritten;
    }
    return allRead ? ReportOutcome::Complete : ReportOutcome::Incomplete;
}

ReportOutcome WriteCsvReportFile(const fs::path& file, const std::vector<fs::path>& paths,
                                 const ReportQuery& query, std::ostream& err) {
    std::ofstream csv(file, std::ios::binary | std::ios::trunc);
    if (!csv) {
        Tell(err) << Utf16ToUtf8(PathText(file)) << ": cannot be written\n";
        return ReportOutcome::NotWritten;
    }
    return WriteCsvReport(paths, query, csv, err);
}

ReportOutcome WriteWorkbookReport(const fs::path& file, const std::vector<fs::path>& paths,
                                  const ReportQuery& query, std::ostream& err) {
    const std::string name = Utf16ToUtf8(PathText(file));
    Workbook workbook;
    if (!workbook.Create(file)) {
        Tell(err) << name << ": cannot be written\n";
        return ReportOutcome::NotWritten;
    }
    Run run(query, true);
    run.output.workbook = &workbook;
    const bool begun = workbook.BeginTable(*run.table);
    const bool allRead = ReportAll(paths, run, err);
    const bool written = begun && run.output.written && workbook.EndTable() &&
                         WriteWorkbookTotals(run, workbook) && run.output.written;
    if (written && workbook.Finish()) {
        return allRead ? ReportOutcome::Complete : ReportOutcome::Incomplete;
    }
    switch (workbook.error()) {
    case ZipError::TooLarge:
        Tell(err) << name
                  << ": the workbook would pass 4 GiB, more than its file format holds; write the "
                     "report as CSV\n";
        break;
    case ZipError::CannotWrite:
        Tell(err) << "the report could not be written\n";
        break;
    case ZipError::None:
        Tell(err) << name << ": cannot be written\n";
        break;
    }
    return ReportOutcome::NotWritten;
}
