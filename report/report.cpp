#include "report/report.h"

#include "common/utf16.h"
#include "report/batches.h"
#include "report/log_line.h"
#include "report/reverse_lines.h"

#include <algorithm>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUsage = "usage: QuorvelReport [--out FILE] PATH...";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kCsvLineEnd = "\r\n";
constexpr std::size_t kMessagesPerStation = 10;
constexpr std::size_t kOutputBlockBytes = 1 << 16; // rows are written out in blocks
constexpr std::size_t kShownCharacters = 40;
// Line numbers carry the file they are in: file index above these bits.
constexpr int kFileShift = 40;
constexpr std::uint64_t kLineMask = (std::uint64_t{1} << kFileShift) - 1;

struct Arguments {
    std::optional<fs::path> out;
    std::vector<fs::path> paths;
};

// None, with a message, when the arguments make no sense.
std::optional<Arguments> ParseArguments(const std::vector<std::u16string>& args,
                                        std::ostream& err) {
    Arguments parsed;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::u16string& arg = args[i];
        if (options && arg == u"--") {
            options = false;
        } else if (options && arg == u"--out") {
            if (i + 1 == args.size() || parsed.out) {
                err << "QuorvelReport: --out needs one file name\n" << kUsage << "\n";
                return std::nullopt;
            }
            parsed.out = fs::path(args[++i]);
        } else if (options && !arg.empty() && arg[0] == u'-') {
            err << "QuorvelReport: unknown option " << Utf16ToUtf8(arg) << "\n" << kUsage << "\n";
            return std::nullopt;
        } else {
            parsed.paths.emplace_back(arg);
        }
    }
    if (parsed.paths.empty()) {
        err << kUsage << "\n";
        return std::nullopt;
    }
    return parsed;
}

bool IsArchiveName(const std::string& name) {
    // log-YYYYMMDD-hhmmss.txt
    constexpr std::string_view kPattern = "log-dddddddd-dddddd.txt";
    if (name.size() != kPattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (kPattern[i] == 'd' ? !digit : name[i] != kPattern[i]) {
            return false;
        }
    }
    return true;
}

std::string NameOf(const fs::path& path) {
    return Utf16ToUtf8(path.filename().u16string());
}

std::string OwnName(const fs::path& folder) {
    fs::path whole = fs::absolute(folder).lexically_normal();
    if (whole.filename().empty()) {
        whole = whole.parent_path();
    }
    return NameOf(whole);
}

// Searches `folder` (named `name` in the report) and its subfolders, sorted
// by name, depth first.
bool SearchFolder(const fs::path& folder, const std::string& name, std::vector<Station>& stations,
                  std::ostream& err) {
    std::vector<fs::directory_entry> entries;
    std::error_code code;
    for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        entries.push_back(*it);
    }
    if (code) {
        err << "QuorvelReport: " << Utf16ToUtf8(folder.u16string()) << ": cannot be read ("
            << code.message() << ")\n";
        return false;
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    Station station{name, {}};
    std::optional<fs::path> log;
    for (const auto& entry : entries) {
        const std::string file = NameOf(entry.path());
        if (IsArchiveName(file)) {
            station.files.push_back(entry.path());
        } else if (file == "log.txt") {
            log = entry.path();
        }
    }
    if (log) {
        station.files.push_back(*log);
    }
    if (!station.files.empty()) {
        stations.push_back(std::move(station));
    }
    bool ok = true;
    for (const auto& entry : entries) {
        if (entry.is_directory(code) && !entry.is_symlink(code)) {
            const std::string sub = NameOf(entry.path());
            ok = SearchFolder(entry.path(), name.empty() ? sub : name + "/" + sub, stations, err) &&
                 ok;
        }
    }
    return ok;
}

struct StationMessages {
    std::vector<std::pair<std::uint64_t, std::string>> unreadable; // line, first characters
    std::vector<std::uint64_t> surrogates;                         // lines of references
    bool oddByte = false;
};

std::string LineFormat(const Station& station, const std::vector<std::uint64_t>& linesPerFile,
                       std::uint64_t line) {
    const std::size_t file = static_cast<std::size_t>(line >> kFileShift);
    const std::uint64_t fromEnd = line & kLineMask;
    return station.name + ": " + NameOf(station.files[file]) + " line " +
           std::to_string(linesPerFile[file] - fromEnd + 1);
}

void AppendNumber(std::string& row, std::int64_t value) {
    row += ',';
    row += std::to_string(value);
}

std::string CsvRow(const Station& station, const Batch& batch) {
    std::string row;
    AppendCsvField(row, station.name);
    AppendNumber(row, static_cast<std::int64_t>(batch.number));
    row += ',';
    AppendCsvField(row, Utf16ToUtf8(batch.started));
    row += ',';
    AppendCsvField(row, Utf16ToUtf8(batch.ended));
    row += ',';
    row += BatchEndName(batch.endedBy);
    row += ',';
    AppendCsvField(row, Utf16ToUtf8(batch.reference));
    AppendNumber(row, batch.good);
    AppendNumber(row, batch.mismatch);
    AppendNumber(row, batch.doubleRead);
    row += kCsvLineEnd;
    return row;
}

// Reads the station's files, oldest first, writing a row per batch. False
// when a file cannot be read (the others are still reported).
bool ReportStation(const Station& station, std::ostream& out, std::ostream& err,
                   StationTotals& totals) {
    BatchGrouper grouper;
    StationMessages messages;
    std::vector<std::uint64_t> linesPerFile(station.files.size(), 0);
    std::string rows;
    const BatchSink sink = [&](const Batch& batch) {
        if (HasUnpairedSurrogate(batch.reference) &&
            messages.surrogates.size() < kMessagesPerStation) {
            messages.surrogates.push_back(batch.referenceLine);
        }
        rows += CsvRow(station, batch);
        if (rows.size() >= kOutputBlockBytes) {
            out << rows;
            rows.clear();
        }
    };
    bool ok = true;
    for (std::size_t f = 0; f < station.files.size(); ++f) {
        ReverseLines reader;
        std::string error;
        if (!OpenReverseLines(reader, station.files[f], error)) {
            err << "QuorvelReport: " << station.name << ": " << NameOf(station.files[f])
                << " cannot be read: " << error << "\n";
            ok = false;
            continue;
        }
        if (reader.oddByte) {
            FeedLine(grouper, LogLine{}, 0, sink);
            messages.oddByte = true;
        }
        std::u16string_view text;
        while (NextLineBackwards(reader, text, error)) {
            const LogLine line = ParseLogLine(text);
            const std::uint64_t number = (std::uint64_t{f} << kFileShift) | reader.linesRead;
            if (line.kind == LineKind::Unreadable &&
                messages.unreadable.size() < kMessagesPerStation) {
                messages.unreadable.emplace_back(number,
                                                 Utf16ToUtf8(text.substr(0, kShownCharacters)));
            }
            FeedLine(grouper, line, number, sink);
        }
        linesPerFile[f] = reader.linesRead;
        if (!error.empty()) {
            err << "QuorvelReport: " << station.name << ": " << NameOf(station.files[f]) << ": "
                << error << "\n";
            ok = false;
        }
    }
    FinishStation(grouper, sink);
    out << rows;
    for (const auto& [line, shown] : messages.unreadable) {
        err << "QuorvelReport: " << LineFormat(station, linesPerFile, line)
            << ": unreadable line: " << shown << "\n";
    }
    if (messages.oddByte) {
        err << "QuorvelReport: " << station.name << ": a file ends in half a character\n";
    }
    for (const std::uint64_t line : messages.surrogates) {
        err << "QuorvelReport: " << LineFormat(station, linesPerFile, line)
            << ": the scan holds a broken character, written as U+FFFD\n";
    }
    totals = grouper.totals;
    return ok;
}

void PrintSummary(const Station& station, const StationTotals& t, std::ostream& err) {
    err << station.name << ": " << t.batches << " batches, " << t.good << " good, " << t.mismatch
        << " mismatch, " << t.doubleRead << " double read, " << t.restarts
        << " restarts (stops without an end line), " << t.unreadable << " unreadable lines\n";
}

} // namespace

bool FindStations(const fs::path& path, std::vector<Station>& stations, std::ostream& err) {
    std::error_code code;
    const fs::file_status status = fs::status(path, code);
    if (!fs::exists(status)) {
        err << "QuorvelReport: " << Utf16ToUtf8(path.u16string()) << ": no such file or folder\n";
        return false;
    }
    if (!fs::is_directory(status)) {
        stations.push_back({OwnName(fs::absolute(path).parent_path()), {path}});
        return true;
    }
    const std::size_t before = stations.size();
    const bool ok = SearchFolder(path, "", stations, err);
    for (std::size_t i = before; i < stations.size(); ++i) {
        if (stations[i].name.empty()) {
            stations[i].name = OwnName(path); // the folder given is a station itself
        }
    }
    if (ok && stations.size() == before) {
        err << "QuorvelReport: " << Utf16ToUtf8(path.u16string()) << ": no station found\n";
    }
    return ok;
}

void AppendCsvField(std::string& row, std::string_view utf8) {
    const bool formula =
        !utf8.empty() && std::string_view("=+-@\t\r").find(utf8.front()) != std::string_view::npos;
    const bool quote = formula || utf8.find_first_of(",\"\r\n") != std::string_view::npos;
    if (!quote) {
        row += utf8;
        return;
    }
    row += '"';
    if (formula) {
        row += '\'';
    }
    for (const char c : utf8) {
        row += c;
        if (c == '"') {
            row += '"';
        }
    }
    row += '"';
}

int RunReport(const std::vector<std::u16string>& args, std::ostream& out, std::ostream& err) {
    const auto parsed = ParseArguments(args, err);
    if (!parsed) {
        return kReportBadArguments;
    }
    std::ofstream file;
    if (parsed->out) {
        file.open(*parsed->out, std::ios::binary | std::ios::trunc);
        if (!file) {
            err << "QuorvelReport: " << Utf16ToUtf8(parsed->out->u16string())
                << ": cannot be written\n";
            return kReportUnreadable;
        }
    }
    std::ostream& csv = parsed->out ? static_cast<std::ostream&>(file) : out;
    csv << kByteOrderMark << kReportHeader << kCsvLineEnd;
    bool allRead = true;
    std::vector<std::pair<Station, StationTotals>> summaries;
    for (const fs::path& path : parsed->paths) {
        std::vector<Station> stations;
        allRead = FindStations(path, stations, err) && allRead;
        for (Station& station : stations) {
            StationTotals totals;
            allRead = ReportStation(station, csv, err, totals) && allRead;
            summaries.emplace_back(std::move(station), totals);
        }
    }
    csv.flush();
    if (!csv) {
        err << "QuorvelReport: the report could not be written\n";
        allRead = false;
    }
    for (const auto& [station, totals] : summaries) {
        PrintSummary(station, totals, err);
    }
    return allRead ? kReportOk : kReportUnreadable;
}
