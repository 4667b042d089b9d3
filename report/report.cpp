// The report program's command line: its arguments, the usage text, which
// output they ask for, and the exit code of what came of it.
#include "report/report.h"

#include "floor/messages.h"
#include "base/path_text.h"
#include "base/utf16.h"
#include "board/board_loop.h"
#include "board/http/board_server.h"
#include "os/worker_process.h"
#include "table/batch_report.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

// The usage: each line's "%s" is the program's name.
constexpr std::string_view kUsageLines[] = {
    "usage: %s [--out FILE] PATH...",
    "       %s --board FILE [--every SECONDS] [--idle MINUTES] PATH...",
    "       %s --listen [HOST:]PORT [--web.config.file FILE] [--every SECONDS] [--idle MINUTES] "
    "[--board FILE] PATH...",
    "       %s --help | --version",
};
constexpr std::string_view kUsageNote =
    "A FILE ending in .xlsx gets a workbook, any other the CSV. --listen serves the board,\n"
    "its JSON view and its metrics over HTTP, at 127.0.0.1 unless HOST says otherwise.";
constexpr std::string_view kNoServer =
    "\nThis program serves no board: --listen is quorvel-report's, on Linux.";
// What --help says beside the usage: each option, as the manual page has it.
constexpr std::string_view kOptions =
    "\n"
    "Reads the logs of Quorvel stations: a PATH is a station's log file or a folder,\n"
    "searched for the stations' folders. Without options it writes per-batch totals\n"
    "as CSV to standard output.\n"
    "\n"
    "options:\n"
    "  --out FILE            the report to FILE: a workbook when FILE ends in .xlsx,\n"
    "                        else the CSV\n"
    "  --board FILE          the floor board, one self-contained HTML page, to FILE\n"
    "  --every SECONDS       reads the logs again and refreshes the board every\n"
    "                        SECONDS until stopped (2 when serving)\n"
    "  --idle MINUTES        a station is idle after MINUTES without a line\n"
    "                        (10 unless given)\n"
    "  --listen [HOST:]PORT  serves the board over HTTP: the page at /, the JSON view\n"
    "                        at /stations.json, the metrics at /metrics\n"
    "  --web.config.file FILE  with --listen: TLS and passwords, as Prometheus'\n"
    "                        exporters take them (tls_server_config, basic_auth_users,\n"
    "                        http_server_config's headers);\n"
    "                        read again whenever it or a file it names changes\n"
    "  --help                this text\n"
    "  --version             the program's version\n"
    "\n"
    "exit status: 0 everything was read, 1 something could not be read or written,\n"
    "2 bad arguments.\n";
constexpr int kDefaultIdleMinutes = 10;
// A served board refreshes every 2 s unless told otherwise: a TV updates
// within 3 s of a scan.
constexpr int kDefaultListenEvery = 2;
constexpr long kLargestPort = 65535;
constexpr long kLargestEvery = 86400;
constexpr long kLargestIdle = 7 * 24 * 60;
constexpr std::size_t kLargestNumberDigits = 9;

// The program's name, as its front end gives it.
std::string g_program = "QuorvelReport";

std::string Usage() {
    std::string usage;
    for (const std::string_view line : kUsageLines) {
        const std::size_t name = line.find("%s");
        usage.append(line.substr(0, name)).append(g_program).append(line.substr(name + 2));
        usage += "\n";
    }
    return usage + std::string(kUsageNote) + (BoardServerAvailable() ? "" : std::string(kNoServer));
}

struct Arguments {
    std::optional<fs::path> out;
    std::optional<fs::path> board;
    std::optional<ListenAddress> listen;
    std::optional<fs::path> webConfig;
    bool webConfigGiven = false; // an empty name, as the exporters have it, is none
    int every = 0;
    int idleMinutes = kDefaultIdleMinutes;
    std::vector<fs::path> paths;
};

// A whole number from `lowest` to `highest`, or none.
std::optional<int> WholeNumber(const std::u16string& text, long lowest, long highest) {
    if (text.empty() || text.size() > kLargestNumberDigits) {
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
    Tell(err) << what << "\n" << Usage() << "\n";
    return false;
}

// HOST:PORT, [IPv6]:PORT or PORT; the host is checked when it is served at.
std::optional<ListenAddress> ParseListen(const std::u16string& text) {
    ListenAddress listen;
    std::u16string port = text;
    if (!text.empty() && text[0] == u'[') {
        const auto close = text.find(u"]:");
        if (close == std::u16string::npos) {
            return std::nullopt;
        }
        listen.host = Utf16ToUtf8(text.substr(1, close - 1));
        port = text.substr(close + 2);
    } else if (const auto colon = text.rfind(u':'); colon != std::u16string::npos) {
        listen.host = Utf16ToUtf8(text.substr(0, colon));
        port = text.substr(colon + 1);
    }
    const auto number = WholeNumber(port, 0, kLargestPort);
    if (!number || listen.host.empty()) {
        return std::nullopt;
    }
    listen.port = static_cast<std::uint16_t>(*number);
    return listen;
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
        file = TextPath(args[++i]);
        return true;
    }
    constexpr std::u16string_view kWebConfig = u"--web.config.file";
    if (arg == kWebConfig || arg.starts_with(std::u16string(kWebConfig) + u"=")) {
        const bool joined = arg.size() > kWebConfig.size();
        if ((!joined && !hasValue) || parsed.webConfigGiven) {
            return BadArguments(err, "--web.config.file needs one file name");
        }
        const std::u16string name = joined ? arg.substr(kWebConfig.size() + 1) : args[++i];
        parsed.webConfigGiven = true;
        if (!name.empty()) {
            parsed.webConfig = TextPath(name);
        }
        return true;
    }
    if (arg == u"--listen") {
        const auto listen = hasValue && !parsed.listen ? ParseListen(args[i + 1]) : std::nullopt;
        if (!listen) {
            return BadArguments(err, "--listen needs one [HOST:]PORT, the port 0 to 65535");
        }
        parsed.listen = listen;
        ++i;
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
            parsed.paths.push_back(TextPath(arg));
        }
    }
    if (parsed.paths.empty()) {
        err << Usage() << "\n";
        return std::nullopt;
    }
    if ((parsed.board || parsed.listen) && parsed.out) {
        BadArguments(err, std::string("--out and ") + (parsed.board ? "--board" : "--listen") +
                              " make different things: give one");
        return std::nullopt;
    }
    if (boardOptions && !parsed.board && !parsed.listen) {
        BadArguments(err, "--every and --idle need --board or --listen");
        return std::nullopt;
    }
    if (parsed.webConfigGiven && !parsed.listen) {
        BadArguments(err, "--web.config.file needs --listen");
        return std::nullopt;
    }
    if (parsed.listen && parsed.every == 0) {
        parsed.every = kDefaultListenEvery;
    }
    return parsed;
}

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

// One mode of the program, as the arguments ask.
int RunMode(const std::vector<std::u16string>& args, std::ostream& out, std::ostream& err,
            const std::function<bool()>& stopRequested, bool boardApart) {
    if (const auto asked = AskedAbout(args)) {
        if (*asked == u"--version") {
            out << g_program << " " << QUORVEL_VERSION << "\n";
        } else {
            out << Usage() << "\n" << kOptions;
        }
        return kReportOk;
    }
    const auto parsed = ParseArguments(args, err);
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
    if (!parsed->out) {
        return ExitCode(WriteCsvReport(parsed->paths, out, err));
    }
    if (IsWorkbookName(*parsed->out)) {
        return ExitCode(WriteWorkbookReport(*parsed->out, parsed->paths, err));
    }
    return ExitCode(WriteCsvReportFile(*parsed->out, parsed->paths, err));
}

} // namespace

int RunReport(const std::vector<std::u16string>& args, std::ostream& out, std::ostream& err,
              const std::function<bool()>& stopRequested, std::string_view program,
              bool boardApart) {
    g_program = program;
    // Nothing ends the program in an uncaught exception: what no reader
    // foresaw is said, and the outcome is incomplete.
    try {
        return RunMode(args, out, err, stopRequested, boardApart);
    } catch (const std::exception& error) {
        Tell(err) << error.what() << "\n";
        return kReportIncomplete;
    }
}
