// The report program's command line: its arguments, the usage text, which
// output they ask for, and the exit code of what came of it.
#include "report/report.h"

#include "floor/messages.h"
#include "base/path_text.h"
#include "base/utf16.h"
#include "board/board_loop.h"
#include "board/http/board_server.h"
#include "table/batch_report.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUsageLines =
    "usage: QuorvelReport [--out FILE] PATH...\n"
    "       QuorvelReport --board FILE [--every SECONDS] [--idle MINUTES] PATH...\n"
    "       QuorvelReport --listen [HOST:]PORT [--every SECONDS] [--idle MINUTES] [--board FILE] "
    "PATH...\n"
    "A FILE ending in .xlsx gets a workbook, any other the CSV. --listen serves the board,\n"
    "its JSON view and its metrics over HTTP, at 127.0.0.1 unless HOST says otherwise.";
constexpr std::string_view kNoServer =
    "\nThis program serves no board: --listen is quorvel-report's, on Linux.";
constexpr int kDefaultIdleMinutes = 10;
// A served board refreshes every 2 s unless told otherwise: a TV updates
// within 3 s of a scan.
constexpr int kDefaultListenEvery = 2;
constexpr long kLargestPort = 65535;
constexpr long kLargestEvery = 86400;
constexpr long kLargestIdle = 7 * 24 * 60;
constexpr std::size_t kLargestNumberDigits = 9;

std::string Usage() {
    return std::string(kUsageLines) + (BoardServerAvailable() ? "" : std::string(kNoServer));
}

struct Arguments {
    std::optional<fs::path> out;
    std::optional<fs::path> board;
    std::optional<ListenAddress> listen;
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
    }
    return kReportIncomplete;
}

// One mode of the program, as the arguments ask.
int RunMode(const std::vector<std::u16string>& args, std::ostream& out, std::ostream& err,
            const std::function<bool()>& stopRequested) {
    const auto parsed = ParseArguments(args, err);
    if (!parsed) {
        return kReportBadArguments;
    }
    if (parsed->board || parsed->listen) {
        return ExitCode(RunBoard({.file = parsed->board,
                                  .listen = parsed->listen,
                                  .everySeconds = parsed->every,
                                  .idleMinutes = parsed->idleMinutes,
                                  .paths = parsed->paths},
                                 err, stopRequested));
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
              const std::function<bool()>& stopRequested) {
    // Nothing ends the program in an uncaught exception: what no reader
    // foresaw is said, and the outcome is incomplete.
    try {
        return RunMode(args, out, err, stopRequested);
    } catch (const std::exception& error) {
        Tell(err) << error.what() << "\n";
        return kReportIncomplete;
    }
}
