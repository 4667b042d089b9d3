// The report's pass over a floor, station by station, and what it writes:
// the batch rows as they come, the totals and the places found once the
// floor is read.
#include "questions/batch_report.h"

#include "base/path_text.h"
#include "base/utf16.h"
#include "batches/station_batches.h"
#include "floor/messages.h"
#include "table/columns.h"
#include "table/csv.h"
#include "questions/floor_figures.h"
#include "questions/period_tally.h"
#include "questions/report_messages.h"
#include "questions/table_rows.h"
#include "table/workbook.h"

#include "os/ordered_work.h"

#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kOutputBlockBytes = 1 << 16; // rows are written out in blocks
// A station read ahead of its turn keeps this much of its CSV at most, then
// waits; and stations are read at most this many ahead of the first not
// yet written: memory stays flat whatever the floor.
constexpr std::size_t kRowsAheadBytes = 2 << 20;
constexpr std::size_t kStationsAhead = 8;
// Stations read side by side: a core each, and a few more where they are
// shares that make their readers wait.
constexpr std::size_t kMostReaders = 4;

// Where a table's rows go: CSV text written out in blocks, or a workbook's
// sheet; a station's once its turn has come.
struct RowOutput {
    std::ostream* csv = nullptr;
    Workbook* workbook = nullptr;
    const RowSink* sink = nullptr; // a caller's own, which takes each row in order
    std::optional<Turn> turn;      // none: the rows go out at once
    std::string rows;
    bool written = true;

    void Add(const Row& row) {
        if (workbook) {
            Wait();
            written = workbook->AddRow(row) && written;
            return;
        }
        if (sink) {
            Wait();
            (*sink)(row);
            return;
        }
        AppendCsvRow(rows, row);
        if (rows.size() >= kOutputBlockBytes) {
            Flush(false);
        }
    }

    // Writes the rows kept once it is their turn, or once they are too many
    // to keep more; every one, when `last`.
    void Flush(bool last) {
        if (!last && turn && !turn->Mine() && rows.size() < kRowsAheadBytes) {
            return;
        }
        Wait();
        if (csv) {
            *csv << rows;
        }
        rows.clear();
    }

    void Wait() const {
        if (turn) {
            turn->Wait();
        }
    }
};

// What a run makes: the table the CSV holds, and what it must keep of the
// floor for it.
struct Run {
    StationSource& source;
    const std::vector<Station>* stations = nullptr; // found already, or none
    const ReportQuery& query;
    const CodeSearch search;                // the codes, prepared once for every station
    const TableShape* table = &kBatchTable; // of the CSV, or the workbook's first
    bool workbook = false;
    FloorFigures figures;
    RowOutput output; // the floor's: where the stations' rows go, and the totals
    // What the stations' passes gave, each written in its turn.
    std::vector<std::pair<const Station*, StationTotals>> summaries;
    bool allRead = true;

    Run(StationSource& from, const ReportQuery& asked, bool toWorkbook)
        : source(from), query(asked), search(asked.find), workbook(toWorkbook),
          figures(asked, search) {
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
    // A station's output, in its turn.
    RowOutput StationOutput(const Turn& turn) const {
        return {output.csv, output.workbook, output.sink, turn, {}, true};
    }
};

// What a station's read made, to go out in its turn.
struct StationResults {
    RowOutput output;
    FloorFigures figures;
    std::string messages;
    StationTotals totals;
    bool allRead = true;
};

// Reads the station through the run: a row per batch that has lines inside
// the period, its tallies into its figures; then names its problems. What
// it makes goes out in its turn, with its summary kept for the end.
WriteResults ReportStation(const Station& station, Run& run, const Turn& turn, std::ostream& err) {
    auto results = std::make_shared<StationResults>(
        StationResults{run.StationOutput(turn), FloorFigures(run.query, run.search), {}, {}, true});
    RowOutput& output = results->output;
    FloorFigures& figures = results->figures;
    std::vector<LineAt> cut; // references longer than a workbook's cell
    figures.BeginStation(station.name);
    PeriodTally tally(run.query.period, run.search, run.Hours());
    const bool tallies = run.Tallies();
    const bool bounded = run.query.period.Bounded();
    // A batch's tally kept by the source, in place of its lines.
    std::deque<Tally> kept;
    const auto countOf = [&](std::uint64_t serial) {
        while (!kept.empty() && kept.front().serial < serial) {
            kept.pop_front();
        }
        if (kept.empty() || kept.front().serial != serial) {
            return tally.Take(serial);
        }
        Tally whole = Searched(std::move(kept.front()), run.search);
        kept.pop_front();
        return whole;
    };
    const BatchOutput out{
        .batch =
            [&](const Batch& batch) {
                const Tally counted = tallies ? countOf(batch.serial) : Tally{};
                if (bounded && !counted.any) {
                    return; // no line of it inside the period
                }
                if (tallies) {
                    figures.TakeBatch(batch, counted);
                }
                if (!run.BatchRows()) {
                    return;
                }
                if (run.workbook && batch.reference.size() > kCellCharacters &&
                    cut.size() < kMessagesPerStation) {
                    cut.push_back(batch.referenceAt);
                }
                output.Add(BatchCells(station.name, batch, bounded ? &counted : nullptr));
            },
        .shared =
            [&](const SharedStretch& stretch) {
                for (std::uint64_t serial = stretch.firstSerial;
                     tallies && serial <= stretch.lastSerial; ++serial) {
                    const Tally counted = countOf(serial);
                    if (counted.any) {
                        figures.TakeShared(counted, stretch.firstSerial);
                    }
                }
            },
    };
    const LineSink lines =
        tallies ? LineSink([&](const LineRead& line, LineAt, const TakenInto& batch) {
            tally.TakeLine(line, batch);
        })
                : LineSink{};
    // A tally reckons with the lines' times; the plain rows write their text.
    StationAsk ask;
    ask.seconds = tallies ? LineSeconds::Read : LineSeconds::Skipped;
    ask.period = bounded ? &run.query.period : nullptr;
    ask.onlyFound = run.table == &kFoundTable ? &run.search : nullptr;
    ask.daysOnly = run.table == &kDayTable && !run.workbook && !run.search.Any();
    const KeptOutput keptOut{
        .tally = [&](Tally whole) { kept.push_back(std::move(whole)); },
        .days = [&](const StationDays& days) { figures.TakeDays(days); },
    };
    const StationRead read = run.source.Read(station, out, lines, ask, keptOut);
    std::ostringstream messages;
    for (const std::string& problem : read.messages.problems) {
        Tell(messages) << station.name << ": " << problem << "\n";
    }
    if (run.table == &kFoundTable) {
        for (const FoundRow& row : figures.TakeFound()) {
            output.Add(FoundCells(row));
        }
    }
    PrintMessages(station, read, cut, messages);
    results->messages = messages.str();
    results->totals = read.totals;
    results->allRead = read.allRead;
    return [results, &station, &run, &err] {
        results->output.Flush(true);
        err << results->messages;
        run.output.written = results->output.written && run.output.written;
        run.figures.Merge(std::move(results->figures));
        run.summaries.emplace_back(&station, results->totals);
        run.allRead = results->allRead && run.allRead;
    };
}

// What is read in turn: the messages of finding a PATH's stations, before
// the first of them; and a station, or none where the PATH holds none.
struct FloorItem {
    Messages found;
    const Station* station = nullptr;
};

// Every station under `paths`, each followed by its messages, several read
// side by side; the summary comes last. False when something could not be
// read.
bool ReportAll(const std::vector<fs::path>& paths, Run& run, std::ostream& err) {
    std::deque<Station> stations; // where the items point
    std::vector<FloorItem> items;
    if (run.stations) {
        for (const Station& station : *run.stations) {
            items.push_back({{}, &station});
        }
    }
    for (const fs::path& path : run.stations ? std::vector<fs::path>() : paths) {
        std::vector<Station> found;
        FloorItem first;
        run.allRead = FindStations(path, found, first.found) && run.allRead;
        items.push_back(std::move(first));
        for (std::size_t i = 0; i < found.size(); ++i) {
            stations.push_back(std::move(found[i]));
            if (i > 0) {
                items.emplace_back();
            }
            items.back().station = &stations.back();
        }
    }
    // A workbook's sheets are written by one: its stations are read in turn.
    const std::size_t readers = run.workbook ? 1 : WorkersFor(kMostReaders);
    RunInOrder(items.size(), readers, kStationsAhead, [&](std::size_t index, const Turn& turn) {
        const FloorItem& item = items[index];
        const WriteResults station =
            item.station ? ReportStation(*item.station, run, turn, err) : WriteResults{};
        return WriteResults([&item, station, &err] {
            TellMessages(err, item.found);
            if (station) {
                station();
            }
        });
    });
    for (const auto& [station, totals] : run.summaries) {
        PrintSummary(*station, totals, err);
    }
    for (const std::u16string& code : run.figures.NotFound()) {
        Tell(err) << Utf16ToUtf8(code) << ": found nowhere\n";
    }
    return run.allRead;
}

// The totals the CSV holds, once the floor is read.
void WriteTotals(Run& run) {
    if (run.table == &kDayTable || run.table == &kReferenceTable) {
        for (const Row& row :
             run.table == &kDayTable ? run.figures.DayRows() : run.figures.ReferenceRows()) {
            run.output.Add(row);
        }
        run.output.Flush(true);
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

// The files, where no other source is given.
StationSource& SourceOr(StationSource* source) {
    static FileSource files;
    return source ? *source : files;
}

} // namespace

ReportOutcome WriteCsvReport(const std::vector<fs::path>& paths, const ReportQuery& query,
                             std::ostream& csv, std::ostream& err, StationSource* source,
                             const std::vector<Station>* stations) {
    Run run(SourceOr(source), query, false);
    run.stations = stations;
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

const TableShape& AnswerTable(const ReportQuery& query) {
    if (query.find.Any()) {
        return kFoundTable;
    }
    if (query.by) {
        return *query.by == TotalsBy::Day ? kDayTable : kReferenceTable;
    }
    return kBatchTable;
}

ReportOutcome WriteRowsReport(const std::vector<Station>& stations, const ReportQuery& query,
                              const RowSink& sink, std::ostream& err, StationSource* source) {
    Run run(SourceOr(source), query, false);
    run.stations = &stations;
    run.output.sink = &sink;
    const bool allRead = ReportAll({}, run, err);
    WriteTotals(run);
    return allRead ? ReportOutcome::Complete : ReportOutcome::Incomplete;
}

ReportOutcome WriteCsvReportFile(const fs::path& file, const std::vector<fs::path>& paths,
                                 const ReportQuery& query, std::ostream& err,
                                 StationSource* source) {
    std::ofstream csv(file, std::ios::binary | std::ios::trunc);
    if (!csv) {
        Tell(err) << Utf16ToUtf8(PathText(file)) << ": cannot be written\n";
        return ReportOutcome::NotWritten;
    }
    return WriteCsvReport(paths, query, csv, err, source);
}

ReportOutcome WriteWorkbookReport(const fs::path& file, const std::vector<fs::path>& paths,
                                  const ReportQuery& query, std::ostream& err,
                                  StationSource* source, const std::vector<Station>* stations) {
    const std::string name = Utf16ToUtf8(PathText(file));
    Workbook workbook;
    if (!workbook.Create(file)) {
        Tell(err) << name << ": cannot be written\n";
        return ReportOutcome::NotWritten;
    }
    Run run(SourceOr(source), query, true);
    run.stations = stations;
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
