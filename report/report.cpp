#include "report/report.h"

#include "common/utf16.h"
#include "report/batches.h"
#include "report/board_page.h"
#include "report/log_line.h"
#include "eventlog/log_store.h"
#include "report/file_lines.h"
#include "report/workbook.h"

#include <algorithm>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUsage =
    "usage: QuorvelReport [--out FILE] PATH...\n"
    "       QuorvelReport --board FILE [--every SECONDS] [--idle MINUTES] PATH...\n"
    "A FILE ending in .xlsx gets a workbook, any other the CSV.";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kCsvLineEnd = "\r\n";
constexpr std::size_t kMessagesPerStation = 10;
constexpr std::size_t kOutputBlockBytes = 1 << 16; // rows are written out in blocks
constexpr std::size_t kShownCharacters = 40;
// Line numbers carry the file they are in: file index above these bits.
constexpr int kFileShift = 40;
constexpr std::uint64_t kLineMask = (std::uint64_t{1} << kFileShift) - 1;
constexpr int kDefaultIdleMinutes = 10;
constexpr long kLargestEvery = 86400;
constexpr long kLargestIdle = 7 * 24 * 60;

struct Arguments {
    std::optional<fs::path> out;
    std::optional<fs::path> board;
    int every = 0;
    int idleMinutes = kDefaultIdleMinutes;
    std::vector<fs::path> paths;
};

// A whole number from `lowest` to `highest`, or none.
std::optional<int> WholeNumber(const std::u16string& text, long lowest, long highest) {
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    long value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c - u'0');
    }
    if (value < lowest || value > highest) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

bool BadArguments(std::ostream& err, const std::string& what) {
    err << "QuorvelReport: " << what << "\n" << kUsage << "\n";
    return false;
}

// Takes the option at args[i] (and its value); false, with a message, when
// it makes no sense.
bool TakeOption(const std::vector<std::u16string>& args, std::size_t& i, Arguments& parsed,
                std::ostream& err) {
    const std::u16string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == u"--out" || arg == u"--board") {
        std::optional<fs::path>& file = arg == u"--out" ? parsed.out : parsed.board;
        if (!hasValue || file) {
            return BadArguments(err, Utf16ToUtf8(arg) + " needs one file name");
        }
        file = fs::path(args[++i]);
        return true;
    }
    if (arg == u"--every" || arg == u"--idle") {
        const auto value =
            hasValue ? WholeNumber(args[i + 1], 1, arg == u"--every" ? kLargestEvery : kLargestIdle)
                     : std::nullopt;
        if (!value) {
            return BadArguments(err, Utf16ToUtf8(arg) + " needs a whole number of " +
                                         (arg == u"--every" ? "seconds" : "minutes") +
                                         ", 1 or more");
        }
        (arg == u"--every" ? parsed.every : parsed.idleMinutes) = *value;
        ++i;
        return true;
    }
    return BadArguments(err, "unknown option " + Utf16ToUtf8(arg));
}

// None, with a message, when the arguments make no sense.
std::optional<Arguments> ParseArguments(const std::vector<std::u16string>& args,
                                        std::ostream& err) {
    Arguments parsed;
    bool options = true;
    bool boardOptions = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::u16string& arg = args[i];
        if (options && arg == u"--") {
            options = false;
        } else if (options && !arg.empty() && arg[0] == u'-') {
            boardOptions = boardOptions || arg == u"--every" || arg == u"--idle";
            if (!TakeOption(args, i, parsed, err)) {
                return std::nullopt;
            }
        } else {
            parsed.paths.emplace_back(arg);
        }
    }
    if (parsed.paths.empty()) {
        err << kUsage << "\n";
        return std::nullopt;
    }
    if (parsed.board && parsed.out) {
        BadArguments(err, "--out and --board make different things: give one");
        return std::nullopt;
    }
    if (boardOptions && !parsed.board) {
        BadArguments(err, "--every and --idle need --board");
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

// log.txt, or a file that holds its lines until they reach it.
bool IsLogFileName(const std::string& name) {
    const LogFiles files = LogFilesBeside(u"log.txt");
    for (const std::u16string* path :
         {&files.log, &files.pending, &files.folding, &files.journal}) {
        if (name == Utf16ToUtf8(*path)) {
            return true;
        }
    }
    return false;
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
    Station station{name, {}, folder / "log.txt"};
    bool logged = false;
    for (const auto& entry : entries) {
        const std::string file = NameOf(entry.path());
        if (IsArchiveName(file)) {
            station.archives.push_back(entry.path());
        }
        logged = logged || IsLogFileName(file);
    }
    if (logged || !station.archives.empty()) {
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
    std::vector<std::uint64_t> cut; // lines of references too long for a cell
    bool oddByte = false;
};

// One file of a station as the report reads it, oldest line first.
struct ReadFile {
    std::string name;
    bool backwards = true; // a newest-first file is read from its end
    std::uint64_t lines = 0;
};

std::string LineFormat(const Station& station, const std::vector<ReadFile>& files,
                       std::uint64_t line) {
    const ReadFile& file = files[static_cast<std::size_t>(line >> kFileShift)];
    const std::uint64_t counted = line & kLineMask;
    return station.name + ": " + file.name + " line " +
           std::to_string(file.backwards ? file.lines - counted + 1 : counted);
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

// Groups the station's lines into batches and keeps what is worth a message.
struct StationReader {
    const Station& station;
    BatchGrouper grouper;
    StationMessages messages;
    std::vector<ReadFile> files;
    bool ok = true;

    // Feeds every line of one open file, oldest first.
    void Feed(FileLines& reader, const std::string& name, bool backwards, const BatchSink& sink,
              std::ostream& err) {
        const std::uint64_t index = files.size();
        files.push_back({name, backwards, 0});
        if (reader.oddByte) {
            FeedLine(grouper, LogLine{}, 0, sink);
            messages.oddByte = true;
        }
        std::u16string_view text;
        std::string error;
        while (backwards ? NextLineBackwards(reader, text, error)
                         : NextLineForwards(reader, text, error)) {
            const LogLine line = ParseLogLine(text);
            const std::uint64_t number = (index << kFileShift) | reader.linesRead;
            if (line.kind == LineKind::Unreadable &&
                messages.unreadable.size() < kMessagesPerStation) {
                messages.unreadable.emplace_back(number,
                                                 Utf16ToUtf8(text.substr(0, kShownCharacters)));
            }
            FeedLine(grouper, line, number, sink);
        }
        files.back().lines = reader.linesRead;
        if (!error.empty()) {
            err << "QuorvelReport: " << station.name << ": " << name << ": " << error << "\n";
            ok = false;
        }
    }

    void Unreadable(const std::string& what, std::ostream& err) {
        err << "QuorvelReport: " << station.name << ": " << what << "\n";
        ok = false;
    }
};

// Where the rows go: CSV text written out in blocks, or a workbook.
struct ReportOutput {
    std::ostream* csv = nullptr;
    Workbook* workbook = nullptr;
    std::string rows;

    void Add(const Station& station, const Batch& batch) {
        if (workbook) {
            workbook->AddRow(station.name, batch);
            return;
        }
        rows += CsvRow(station, batch);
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

// Reads the station's archives, then its log and the lines waiting beside
// it, oldest first, writing a row per batch. False when a file cannot be
// read (the others are still reported).
bool ReportStation(const Station& station, ReportOutput& output, std::ostream& err,
                   StationTotals& totals) {
    StationReader reader{station, {}, {}, {}, true};
    StationMessages& messages = reader.messages;
    const BatchSink sink = [&](const Batch& batch) {
        if (HasUnpairedSurrogate(batch.reference) &&
            messages.surrogates.size() < kMessagesPerStation) {
            messages.surrogates.push_back(batch.referenceLine);
        }
        if (output.workbook && batch.reference.size() > kCellCharacters &&
            messages.cut.size() < kMessagesPerStation) {
            messages.cut.push_back(batch.referenceLine);
        }
        output.Add(station, batch);
    };
    for (const fs::path& archive : station.archives) {
        FileLines lines;
        std::string error;
        if (OpenFileLines(lines, archive.u16string(), error)) {
            reader.Feed(lines, NameOf(archive), true, sink, err);
        } else {
            reader.Unreadable(NameOf(archive) + " cannot be read: " + error, err);
        }
    }
    std::vector<LogPartLines> parts;
    std::string error;
    if (OpenLogParts(station.log.u16string(), parts, error)) {
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
            reader.Feed(part->lines, NameOf(fs::path(part->part.path)),
                        part->part.order == LineOrder::NewestFirst, sink, err);
        }
    } else {
        reader.Unreadable(error, err);
    }
    parts.clear(); // every file is closed before the next station
    FinishStation(reader.grouper, sink);
    output.Flush();
    for (const auto& [line, shown] : reader.messages.unreadable) {
        err << "QuorvelReport: " << LineFormat(station, reader.files, line)
            << ": unreadable line: " << shown << "\n";
    }
    if (reader.messages.oddByte) {
        err << "QuorvelReport: " << station.name << ": a file ends in half a character\n";
    }
    for (const std::uint64_t line : reader.messages.surrogates) {
        err << "QuorvelReport: " << LineFormat(station, reader.files, line)
            << ": the scan holds a broken character, written as U+FFFD\n";
    }
    for (const std::uint64_t line : reader.messages.cut) {
        err << "QuorvelReport: " << LineFormat(station, reader.files, line)
            << ": the scan is longer than a cell holds; the workbook shows its first "
            << kCellCharacters << " characters\n";
    }
    totals = reader.grouper.totals;
    return reader.ok;
}

void PrintSummary(const Station& station, const StationTotals& t, std::ostream& err) {
    err << station.name << ": " << t.batches << " batches, " << t.good << " good, " << t.mismatch
        << " mismatch, " << t.doubleRead << " double read, " << t.restarts
        << " restarts (stops without an end line), " << t.unreadable << " unreadable lines\n";
}

// Every station under `paths`, each followed by its messages; the summary
// comes last. False when something could not be read.
bool ReportAll(const std::vector<fs::path>& paths, ReportOutput& output, std::ostream& err) {
    bool allRead = true;
    std::vector<std::pair<Station, StationTotals>> summaries;
    for (const fs::path& path : paths) {
        std::vector<Station> stations;
        allRead = FindStations(path, stations, err) && allRead;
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

// A name ending in .xlsx, in any case, asks for a workbook.
bool IsWorkbookName(const fs::path& file) {
    std::u16string extension = file.extension().u16string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    });
    return extension == u".xlsx";
}

int WriteWorkbook(const fs::path& file, const std::vector<fs::path>& paths, std::ostream& err) {
    const std::string name = Utf16ToUtf8(file.u16string());
    Workbook workbook;
    if (!workbook.Create(file)) {
        err << "QuorvelReport: " << name << ": cannot be written\n";
        return kReportUnreadable;
    }
    ReportOutput output{nullptr, &workbook, {}};
    const bool allRead = ReportAll(paths, output, err);
    if (workbook.Finish()) {
        return allRead ? kReportOk : kReportUnreadable;
    }
    switch (workbook.error()) {
    case ZipError::TooLarge:
        err << "QuorvelReport: " << name
            << ": the workbook would pass 4 GiB, more than its file format holds; write the "
               "report as CSV\n";
        break;
    case ZipError::CannotWrite:
        err << "QuorvelReport: the report could not be written\n";
        break;
    case ZipError::None:
        err << "QuorvelReport: " << name << ": cannot be written\n";
        break;
    }
    return kReportUnreadable;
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
        stations.push_back({OwnName(fs::absolute(path).parent_path()), {}, path});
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

int RunReport(const std::vector<std::u16string>& args, std::ostream& out, std::ostream& err,
              const std::function<bool()>& stopRequested) {
    const auto parsed = ParseArguments(args, err);
    if (!parsed) {
        return kReportBadArguments;
    }
    if (parsed->board) {
        return RunBoard({*parsed->board, parsed->every, parsed->idleMinutes, parsed->paths}, err,
                        stopRequested);
    }
    if (parsed->out && IsWorkbookName(*parsed->out)) {
        return WriteWorkbook(*parsed->out, parsed->paths, err);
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
    ReportOutput output{&csv, nullptr, {}};
    bool allRead = ReportAll(parsed->paths, output, err);
    csv.flush();
    if (!csv) {
        err << "QuorvelReport: the report could not be written\n";
        allRead = false;
    }
    return allRead ? kReportOk : kReportUnreadable;
}
