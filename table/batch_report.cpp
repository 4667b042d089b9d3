// The report's rows and messages, station by station.
#include "table/batch_report.h"

#include "floor/messages.h"
#include "base/path_text.h"
#include "base/utf16.h"
#include "batches/station_batches.h"
#include "table/csv.h"
#include "table/workbook.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kOutputBlockBytes = 1 << 16; // rows are written out in blocks

// Where the rows go: CSV text written out in blocks, or a workbook.
struct RowOutput {
    std::ostream* csv = nullptr;
    Workbook* workbook = nullptr;
    std::string rows;

    void Add(const Station& station, const Batch& batch) {
        if (workbook) {
            workbook->AddRow(station.name, batch);
            return;
        }
        rows += CsvRow(station.name, batch);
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

void PrintMessages(const Station& station, const StationRead& read, const std::vector<LineAt>& cut,
                   std::ostream& err) {
    for (const auto& [at, shown] : read.messages.unreadable) {
        Tell(err) << LineName(station, read.files, at) << ": unreadable line: " << shown << "\n";
    }
    if (read.messages.oddByte) {
        Tell(err) << station.name << ": a file ends in half a character\n";
    }
    for (const LineAt at : read.messages.surrogates) {
        Tell(err) << LineName(station, read.files, at)
                  << ": the scan holds a broken character, written as U+FFFD\n";
    }
    for (const SharedStretch& stretch : read.messages.shared) {
        Tell(err) << LineName(station, read.files, stretch.at) << ": from "
                  << Utf16ToUtf8(stretch.from.text)
                  << " the log holds lines of more than one window, which no batch is made of ("
                  << stretch.lines << (stretch.lines == 1 ? " line" : " lines") << " to "
                  << Utf16ToUtf8(stretch.to.text)
                  << "): each station needs its own folder for its batches to be reported\n";
    }
    for (const LineAt at : cut) {
        Tell(err) << LineName(station, read.files, at)
                  << ": the scan is longer than a cell holds; the workbook shows its first "
                  << kCellCharacters << " characters\n";
    }
}

void PrintSummary(const Station& station, const StationTotals& t, std::ostream& err) {
    err << station.name << ": " << t.batches << " batches, " << t.good << " good, " << t.mismatch
        << " mismatch, " << t.doubleRead << " double read, " << t.restarts
        << " restarts (stops without an end line), " << t.unreadable << " unreadable lines";
    if (t.sharedStretches > 0) { // a log that more than one window wrote
        err << ", " << t.sharedLines << " lines of more than one window in " << t.sharedStretches
            << (t.sharedStretches == 1 ? " stretch" : " stretches");
    }
    err << "\n";
}

// Reads the station, writing a row per batch, then names its problems.
// False when a file cannot be read (the others are still reported).
bool ReportStation(const Station& station, RowOutput& output, std::ostream& err,
                   StationTotals& totals) {
    std::vector<LineAt> cut; // references longer than a workbook's cell
    const BatchOutput rows{.batch =
                               [&](const Batch& batch) {
                                   if (output.workbook &&
                                       batch.reference.size() > kCellCharacters &&
                                       cut.size() < kMessagesPerStation) {
                                       cut.push_back(batch.referenceAt);
                                   }
                                   output.Add(station, batch);
                               },
                           .shared = {}};
    const StationRead read = ReadStationBatches(station, rows);
    for (const std::string& problem : read.messages.problems) {
        Tell(err) << station.name << ": " << problem << "\n";
    }
    output.Flush();
    PrintMessages(station, read, cut, err);
    totals = read.totals;
    return read.allRead;
}

// Every station under `paths`, each followed by its messages; the summary
// comes last. False when something could not be read.
bool ReportAll(const std::vector<fs::path>& paths, RowOutput& output, std::ostream& err) {
    bool allRead = true;
    std::vector<std::pair<Station, StationTotals>> summaries;
    for (const fs::path& path : paths) {
        std::vector<Station> stations;
        Messages found;
        allRead = FindStations(path, stations, found) && allRead;
        TellMessages(err, found);
        for (Station& station : stations) {
            StationTotals totals;
            allRead = ReportStation(station, output, err, totals) && allRead;
            summaries.emplace_back(std::move(station), totals);
        }
    }
    for (const auto& [station, totals] : summaries) {
        PrintSummary(station, totals, err);
    }
    return allRead;
}

} // namespace

ReportOutcome WriteCsvReport(const std::vector<fs::path>& paths, std::ostream& csv,
                             std::ostream& err) {
    csv << kCsvByteOrderMark << CsvHeader();
    RowOutput output{.csv = &csv, .workbook = nullptr, .rows = {}};
    const bool allRead = ReportAll(paths, output, err);
    csv.flush();
    if (!csv) {
        Tell(err) << "the report could not be written\n";
        return ReportOutcome::NotWritten;
    }
    return allRead ? ReportOutcome::Complete : ReportOutcome::Incomplete;
}

ReportOutcome WriteCsvReportFile(const fs::path& file, const std::vector<fs::path>& paths,
                                 std::ostream& err) {
    std::ofstream csv(file, std::ios::binary | std::ios::trunc);
    if (!csv) {
        Tell(err) << Utf16ToUtf8(PathText(file)) << ": cannot be written\n";
        return ReportOutcome::NotWritten;
    }
    return WriteCsvReport(paths, csv, err);
}

ReportOutcome WriteWorkbookReport(const fs::path& file, const std::vector<fs::path>& paths,
                                  std::ostream& err) {
    const std::string name = Utf16ToUtf8(PathText(file));
    Workbook workbook;
    if (!workbook.Create(file)) {
        Tell(err) << name << ": cannot be written\n";
        return ReportOutcome::NotWritten;
    }
    RowOutput output{.csv = nullptr, .workbook = &workbook, .rows = {}};
    const bool allRead = ReportAll(paths, output, err);
    if (workbook.Finish()) {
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
