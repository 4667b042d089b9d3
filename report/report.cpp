// The report program's run: which output the arguments ask for, and the
// exit code of what came of it.
#include "report/report.h"

#include "base/path_text.h"
#include "base/utf16.h"
#include "floor/messages.h"
#include "history/floor_update.h"
#include "history/history_source.h"
#include "history/sqlite_store.h"
#include "os/worker_process.h"
#include "report/arguments.h"
#include "questions/batch_report.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A name ending in .xlsx, in any case, asks for a workbook.
bool IsWorkbookName(const fs::path& file) {
    std::u16string extension = PathText(file.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    });
    return extension == u".xlsx";
}

int ExitCode(ReportOutcome outcome) {
    switch (outcome) {
    case ReportOutcome::Complete:
        return kReportOk;
    case ReportOutcome::Incomplete:
    case ReportOutcome::NotWritten:
        break;
    case ReportOutcome::BadConfiguration:
        return kReportBadArguments;
    }
    return kReportIncomplete;
}

// --help or --version, before any "--": answered alone, whatever else is given.
std::optional<std::u16string> AskedAbout(const std::vector<std::u16string>& args) {
    for (const std::u16string& arg : args) {
        if (arg == u"--") {
            break;
        }
        if (arg == u"--help" || arg == u"-h" || arg == u"--version") {
            return arg;
        }
    }
    return std::nullopt;
}

// The report, its batches and lines from `source` (the logs, when none).
int Answer(const Arguments& parsed, std::ostream& out, std::ostream& err, StationSource* source) {
    if (!parsed.out) {
        return ExitCode(WriteCsvReport(parsed.paths, parsed.query, out, err, source));
    }
    if (IsWorkbookName(*parsed.out)) {
        return ExitCode(WriteWorkbookReport(*parsed.out, parsed.paths, parsed.query, err, source));
    }
    return ExitCode(WriteCsvReportFile(*parsed.out, parsed.paths, parsed.query, err, source));
}

// An answer from the store, kept until it is known whole: in a file beside
// the store, so that an answer of a year's batches stays out of memory; in
// memory where that file cannot be written.
class KeptAnswer {
  public:
    explicit KeptAnswer(const fs::path& store) : file_(fs::path(store) += ".answer") {
        kept_.open(file_, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    }
    ~KeptAnswer() {
        kept_.close();
        std::error_code ignored;
        fs::remove(file_, ignored);
    }
    KeptAnswer(const KeptAnswer&) = delete;
    KeptAnswer& operator=(const KeptAnswer&) = delete;

    std::ostream& Stream() {
        if (kept_.is_open()) {
            return kept_;
        }
        return memory_;
    }
    // Whether the answer is kept whole; where the file could not take it,
    // it is to be made again in memory.
    bool Whole() {
        if (!kept_.is_open()) {
            return true;
        }
        kept_.flush();
        if (kept_) {
            return true;
        }
        kept_.close();
        return false;
    }
    void WriteTo(std::ostream& out) {
        if (!kept_.is_open()) {
            out << memory_.str();
            return;
        }
        if (kept_.tellp() > 0) { // an empty buffer would fail the stream
            kept_.seekg(0);
            out << kept_.rdbuf();
        }
    }

  private:
    fs::path file_;
    std::fstream kept_;
    std::ostringstream memory_;
};

// The report from the history store, brought up to date with the floor
// first; from the logs, with a warning, where that cannot be done. A store
// found damaged is set aside and built again; one found damaged while it
// answers gives no answer of its own: the answer is kept until it is known
// whole.
int AnswerFromHistory(const Arguments& parsed, std::ostream& out, std::ostream& err) {
    const std::string name = Utf16ToUtf8(PathText(*parsed.history));
    std::vector<Station> stations;
    Messages unsaid; // the report itself says what it finds
    for (const fs::path& path : parsed.paths) {
        FindStations(path, stations, unsaid);
    }
    constexpr int kOpens = 2; // the store, and a new one where it was damaged
    for (int open = 0; open < kOpens; ++open) {
        OpenedStore opened = OpenSqliteStore(*parsed.history);
        if (opened.how != StoreOpened::Opened) {
            Tell(err) << opened.message << "\n";
        }
        if (!opened.store) {
            break;
        }
        const FloorUpdate update = UpdateFloor(*opened.store, stations);
        if (!update.kept && !opened.store->Damaged()) {
            Tell(err) << name << ": the history cannot be brought up to date (" << update.why
                      << "): answered from the logs\n";
            return Answer(parsed, out, err, nullptr);
        }
        if (update.kept) {
            HistorySource source(*opened.store);
            std::ostringstream said;
            KeptAnswer kept(*parsed.history);
            int code = Answer(parsed, kept.Stream(), said, &source);
            if (!kept.Whole()) {
                said.str("");
                code = Answer(parsed, kept.Stream(), said, &source);
            }
            if (!opened.store->Damaged() && !source.Damaged() && opened.store->Error().empty()) {
                kept.WriteTo(out);
                err << said.str();
                return code;
            }
            if (!opened.store->Damaged() && !source.Damaged()) { // it could not answer whole
                Tell(err) << name << ": the history cannot answer (" << opened.store->Error()
                          << "): answered from the logs\n";
                return Answer(parsed, out, err, nullptr);
            }
        }
        opened.store.reset();
        Tell(err) << SetAsideStore(*parsed.history) << "\n";
    }
    Tell(err) << name << ": answered from the logs\n";
    return Answer(parsed, out, err, nullptr);
}

// One mode of the program, as the arguments ask.
int RunMode(const std::vector<std::u16string>& args, std::string_view program, std::ostream& out,
            std::ostream& err, const std::function<bool()>& stopRequested, bool boardApart) {
    if (const auto asked = AskedAbout(args)) {
        if (*asked == u"--version") {
            out << program << " " << QUORVEL_VERSION << "\n";
        } else {
            out << Usage(program) << "\n" << OptionsHelp();
        }
        return kReportOk;
    }
    const auto parsed = ParseArguments(args, program, err);
    if (!parsed) {
        return kReportBadArguments;
    }
    if (parsed->board || parsed->listen) {
        const auto board = [&] {
            return ExitCode(RunBoard({.file = parsed->board,
                                      .listen = parsed->listen,
                                      .webConfig = parsed->webConfig,
                                      .everySeconds = parsed->every,
                                      .idleMinutes = parsed->idleMinutes,
                                      .history = parsed->history,
                                      .paths = parsed->paths},
                                     err, stopRequested));
        };
        if (!boardApart) {
            return board();
        }
        // A board asked to stop that did not end by itself was held by a
        // share: it stopped as asked.
        return RunInWorkerProcess(board, stopRequested)
            .value_or(stopRequested && stopRequested() ? kReportOk : kReportIncomplete);
    }
    if (!parsed->history) {
        return Answer(*parsed, out, err, nullptr);
    }
    return AnswerFromHistory(*parsed, out, err);
}

} // namespace

int RunReport(const std::vector<std::u16string>& args, std::ostream& out, std::ostream& err,
              const std::function<bool()>& stopRequested, std::string_view program,
              bool boardApart) {
    // Nothing ends the program in an uncaught exception: what no reader
    // foresaw is said, and the outcome is incomplete.
    try {
        return RunMode(args, program, out, err, stopRequested, boardApart);
    } catch (const std::exception& error) {
        Tell(err) << error.what() << "\n";
        return kReportIncomplete;
    }
}
