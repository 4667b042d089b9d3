// The report program's command line: each option and its value, then the
// checks of the whole, each answered with what is wrong and the usage.
#include "report/arguments.h"

#include "base/path_text.h"
#include "base/utf16.h"
#include "board/http/board_server.h"
#include "floor/messages.h"
#include "questions/find_list.h"

namespace fs = std::filesystem;

namespace {

// The usage: each line's "%s" is the program's name.
constexpr std::string_view kUsageLines[] = {
    "usage: %s [--out FILE] [--since WHEN] [--until WHEN] [--by day|reference] "
    "[--history FILE] PATH...",
    "       %s [--out FILE] [--since WHEN] [--until WHEN] {--find CODE | "
    "--find-list FILE | --find-part TEXT}... [--history FILE] PATH...",
    "       %s --board FILE [--every SECONDS] [--idle MINUTES] PATH...",
    "       %s --listen [HOST:]PORT [--web.config.file FILE] [--history FILE] [--every SECONDS] "
    "[--idle MINUTES] [--board FILE] PATH...",
    "       %s --help | --version",
};
constexpr std::string_view kUsageNote =
    "A FILE ending in .xlsx gets a workbook, any other the CSV. --listen serves the board,\n"
    "its JSON view and its metrics over HTTP, at 127.0.0.1 unless HOST says otherwise.";
// Appended to the usage only where BoardServerAvailable() is false.
constexpr std::string_view kNoServer =
    "\nThis program serves no board: --listen is quorvel-report's, on Linux.";
constexpr std::string_view kOptions =
    "\n"
    "Reads the logs of Quorvel stations: a PATH is a station's log file or a folder,\n"
    "searched for the stations' folders. Without options it writes per-batch totals\n"
    "as CSV to standard output.\n"
    "\n"
    "options:\n"
    "  --out FILE            the report to FILE: a workbook when FILE ends in .xlsx,\n"
    "                        else the CSV\n"
    "  --since WHEN          only the batches with lines from WHEN on, each counting\n"
    "                        its lines inside the period; WHEN is a time as the log\n"
    "                        writes it, 2024/01/02 06:00:00, or the start of one,\n"
    "                        2024/01/02 or 2024/01/02 22\n"
    "  --until WHEN          the same, up to the end of WHEN\n"
    "  --by day|reference    totals in place of the batches: each station by day,\n"
    "                        or each reference by station (a workbook holds both)\n"
    "  --find CODE           where CODE was scanned: the batches it is the reference\n"
    "                        of, and the error lines that scanned it; repeatable\n"
    "  --find-list FILE      the same for each code of FILE, one a line\n"
    "  --find-part TEXT      the same for each scan that holds TEXT; repeatable\n"
    "  --history FILE        answers from the floor's history kept in FILE, brought up\n"
    "                        to date first with what the logs gained (made when\n"
    "                        missing); with --listen, the board keeps it at each\n"
    "                        refresh and serves its questions at /history\n"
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
// The idle time used when --idle is not given; ParseArguments sets it before reading any option.
constexpr int kDefaultIdleMinutes = 10;
// A served board refreshes every 2 s unless told otherwise: a TV updates
// within 3 s of a scan.
constexpr int kDefaultListenEvery = 2;
// The largest TCP port; --listen accepts 0 to this.
constexpr long kLargestPort = 65535;
// 86400 seconds is one day, the longest --every accepted.
constexpr long kLargestEvery = 86400;
// 7 * 24 * 60 minutes is one week, the longest --idle accepted.
constexpr long kLargestIdle = 7 * 24 * 60;
// Nine digits keep every value below 10^9. This means value * 10 + digit in WholeNumber cannot
// overflow a long, even a 32-bit one. Leading zeros count toward the nine.
constexpr std::size_t kLargestNumberDigits = 9;

// What the options said, before the whole is checked.
struct Given {
    // Filled in by the options, then handed back by ParseArguments once CheckWhole passes.
    Arguments parsed;
    std::string_view program;
    std::ostream& err;
    bool webConfig = false;    // an empty name, as the exporters have it, is none
    bool historyGiven = false; // the same for --history
    bool boardOptions = false; // --every or --idle
    // Each flag is set once its option is taken, so a second --since, --until or --by is refused.
    bool since = false;
    bool until = false;
    bool by = false;

    // Prints what is wrong, then the usage, to err. It always returns false, so callers can return
    // its result directly.
    bool Bad(const std::string& what) const {
        Tell(err) << what << "\n" << Usage(program) << "\n";
        return false;
    }
    // The options only the report takes; CheckWhole refuses them with a board.
    bool ReportOptions() const { return since || until || by || parsed.query.find.Any(); }
};

// A whole number from `lowest` to `highest`, or none.
std::optional<int> WholeNumber(const std::u16string& text, long lowest, long highest) {
    // Empty text, or text of more than nine characters, is no number.
    if (text.empty() || text.size() > kLargestNumberDigits) {
        return std::nullopt;
    }
    long value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        // For example, "120" gives 1, then 12, then 120.
        value = value * 10 + (c - u'0');
    }
    if (value < lowest || value > highest) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// HOST:PORT, [IPv6]:PORT or PORT; the host is checked when it is served at.
std::optional<ListenAddress> ParseListen(const std::u16string& text) {
    ListenAddress listen;
    std::u16string port = text;
    // Bracketed form: the host is what lies between '[' and "]:", and the port is what follows.
    // "[::1]:9100" gives host "::1" and port "9100". A '[' without "]:" is refused.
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
    // An empty host, as in ":9100" or "[]:9100", is refused. A bare PORT keeps whatever host
    // ListenAddress starts with.
    if (!number || listen.host.empty()) {
        return std::nullopt;
    }
    listen.port = static_cast<std::uint16_t>(*number);
    return listen;
}

// --since and --until: the period's start, or its end.
bool TakeWhen(const std::u16string& arg, const std::u16string* value, Given& given) {
    const bool since = arg == u"--since";
    bool& seen = since ? given.since : given.until;
    // A missing value, or a second --since or --until, skips WhenSpan and is refused. The message
    // quotes the value only when one was actually parsed.
    const auto span = value && !seen ? WhenSpan(*value) : std::nullopt;
    if (!span) {
        return given.Bad(Utf16ToUtf8(arg) + " needs one WHEN: " + std::string(kWhenForm) +
                         (value && !seen ? "; not " + Utf16ToUtf8(*value) : ""));
    }
    seen = true;
    Period& period = given.parsed.query.period;
    (since ? period.from : period.to) = since ? span->first : span->second;
    return true;
}

// --find, --find-list and --find-part: the codes to find.
bool TakeFind(const std::u16string& arg, const std::u16string* value, Given& given) {
    FindQuery& find = given.parsed.query.find;
    // All three need a value. The message asks for a file name for --find-list and a code for the
    // other two.
    if (!value) {
        return given.Bad(Utf16ToUtf8(arg) + " needs " +
                         (arg == u"--find-list" ? "one file name" : "one code"));
    }
    if (arg == u"--find") {
        find.codes.push_back(*value);
        return true;
    }
    if (arg == u"--find-part") {
        if (value->empty()) {
            return given.Bad("--find-part needs a text of one character or more");
        }
        find.parts.push_back(*value);
        return true;
    }
    // What remains is --find-list: the file's codes are appended. A file that cannot be read, or
    // that holds no code, is refused with its reason.
    const std::string name = Utf16ToUtf8(*value);
    std::string why;
    const auto codes = ReadFindList(*value, why);
    if (!codes) {
        return given.Bad(name + ": the list of codes cannot be read: " + why);
    }
    if (codes->empty()) {
        return given.Bad(name + ": the list holds no code, one a line");
    }
    find.codes.insert(find.codes.end(), codes->begin(), codes->end());
    return true;
}

bool TakeBy(const std::u16string* value, Given& given) {
    // Refused when the value is missing, when --by is repeated, or when the value is any word
    // other than "day" or "reference".
    if (!value || given.by || (*value != u"day" && *value != u"reference")) {
        return given.Bad("--by needs one of day and reference");
    }
    given.by = true;
    given.parsed.query.by = *value == u"day" ? TotalsBy::Day : TotalsBy::Reference;
    return true;
}

// The options of the board and the server.
bool TakeBoardOption(const std::u16string& arg, const std::u16string* value, Given& given) {
    Arguments& parsed = given.parsed;
    if (arg == u"--listen") {
        // A second --listen is refused, just like a missing or unparsable value.
        const auto listen = value && !parsed.listen ? ParseListen(*value) : std::nullopt;
        if (!listen) {
            return given.Bad("--listen needs one [HOST:]PORT, the port 0 to 65535");
        }
        parsed.listen = listen;
        return true;
    }
    const bool every = arg == u"--every";
    // --every accepts 1 second up to a day, and --idle 1 minute up to a week. The number goes into
    // every or idleMinutes respectively.
    const auto number =
        value ? WholeNumber(*value, 1, every ? kLargestEvery : kLargestIdle) : std::nullopt;
    if (!number) {
        return given.Bad(Utf16ToUtf8(arg) + " needs a whole number of " +
                         (every ? "seconds" : "minutes") + ", 1 or more");
    }
    (every ? parsed.every : parsed.idleMinutes) = *number;
    // Recorded so that CheckWhole can require --board or --listen.
    given.boardOptions = true;
    return true;
}

// Takes the option at args[i] (and its value); false, with a message, when
// it makes no sense.
bool TakeOption(const std::vector<std::u16string>& args, std::size_t& i, Given& given) {
    const std::u16string& arg = args[i];
    // The value is simply the next argument, even when it is another option. taken moves i past it
    // only when the option succeeded.
    const std::u16string* value = i + 1 < args.size() ? &args[i + 1] : nullptr;
    const auto taken = [&](bool ok) {
        i += ok ? 1 : 0;
        return ok;
    };
    // "--history" with an empty value counts as given but names no file: history stays unset, and
    // a later --history is refused as a repeat.
    if (arg == u"--history" && value && value->empty() && !given.historyGiven) {
        given.historyGiven = true; // an empty name, as a service's settings leave it, is none
        return taken(true);
    }
    if (arg == u"--out" || arg == u"--board" || arg == u"--history") {
        std::optional<fs::path>& file = arg == u"--out"     ? given.parsed.out
                                        : arg == u"--board" ? given.parsed.board
                                                            : given.parsed.history;
        // Each of these three options may appear once. A repeat is refused because its file is
        // already set, or, for --history, because historyGiven is true.
        if (!value || file || (arg == u"--history" && given.historyGiven)) {
            return given.Bad(Utf16ToUtf8(arg) + " needs one file name");
        }
        given.historyGiven = given.historyGiven || arg == u"--history";
        file = TextPath(*value);
        return taken(true);
    }
    constexpr std::u16string_view kWebConfig = u"--web.config.file";
    // Both "--web.config.file FILE" and "--web.config.file=FILE" are accepted. The joined form
    // consumes no extra argument, so i is moved here rather than through taken. An empty name
    // counts as given but leaves webConfig unset.
    if (arg == kWebConfig || arg.starts_with(std::u16string(kWebConfig) + u"=")) {
        const bool joined = arg.size() > kWebConfig.size();
        if ((!joined && !value) || given.webConfig) {
            return given.Bad("--web.config.file needs one file name");
        }
        const std::u16string name = joined ? arg.substr(kWebConfig.size() + 1) : *value;
        given.webConfig = true;
        if (!name.empty()) {
            given.parsed.webConfig = TextPath(name);
        }
        i += joined ? 0 : 1;
        return true;
    }
    if (arg == u"--since" || arg == u"--until") {
        return taken(TakeWhen(arg, value, given));
    }
    if (arg == u"--find" || arg == u"--find-list" || arg == u"--find-part") {
        return taken(TakeFind(arg, value, given));
    }
    if (arg == u"--by") {
        return taken(TakeBy(value, given));
    }
    if (arg == u"--listen" || arg == u"--every" || arg == u"--idle") {
        return taken(TakeBoardOption(arg, value, given));
    }
    // Any other argument that starts with '-' is unknown; this includes a lone "-".
    return given.Bad("unknown option " + Utf16ToUtf8(arg));
}

// The options together: false, with a message, when they make no sense.
bool CheckWhole(Given& given) {
    // The checks run in order, and only the first failure's message is printed.
    const Arguments& parsed = given.parsed;
    // True for a board written to a file and for a served one alike.
    const bool board = parsed.board || parsed.listen;
    if (board && parsed.out) {
        return given.Bad(std::string("--out and ") + (parsed.board ? "--board" : "--listen") +
                         " make different things: give one");
    }
    if (board && given.ReportOptions()) {
        return given.Bad("--since, --until, --by and the --find options are the report's: "
                         "not with --board or --listen");
    }
    // --history goes with --board only when --listen is given too.
    if (parsed.history && parsed.board && !parsed.listen) {
        return given.Bad("--history is the questions' and the served board's: not with --board "
                         "alone");
    }
    if (given.boardOptions && !board) {
        return given.Bad("--every and --idle need --board or --listen");
    }
    if (given.webConfig && !parsed.listen) {
        return given.Bad("--web.config.file needs --listen");
    }
    if (given.by && parsed.query.find.Any()) {
        return given.Bad("--by and the --find options make different tables: give one");
    }
    const Period& period = parsed.query.period;
    // Equal times are allowed: only a start after the end is refused.
    if (period.from && period.to && *period.from > *period.to) {
        return given.Bad("--since names a time after --until's: the period holds nothing");
    }
    return true;
}

} // namespace

// Puts `program` in place of the "%s" in each usage line; every line of kUsageLines holds exactly
// one.
std::string Usage(std::string_view program) {
    std::string usage;
    for (const std::string_view line : kUsageLines) {
        const std::size_t name = line.find("%s");
        usage.append(line.substr(0, name)).append(program).append(line.substr(name + 2));
        usage += "\n";
    }
    // The note follows the usage lines with no newline after it; callers add their own.
    return usage + std::string(kUsageNote) + (BoardServerAvailable() ? "" : std::string(kNoServer));
}

std::string_view OptionsHelp() {
    return kOptions;
}

// Arguments before "--" that start with '-' are options. Every other argument, and every argument
// after "--", is a path, so "--" lets a path begin with '-'.
std::optional<Arguments> ParseArguments(const std::vector<std::u16string>& args,
                                        std::string_view program, std::ostream& err) {
    Given given{.parsed = {}, .program = program, .err = err};
    given.parsed.idleMinutes = kDefaultIdleMinutes;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::u16string& arg = args[i];
        if (options && arg == u"--") {
            options = false;
        } else if (options && !arg.empty() && arg[0] == u'-') {
            if (!TakeOption(args, i, given)) {
                return std::nullopt;
            }
        } else {
            given.parsed.paths.push_back(TextPath(arg));
        }
    }
    // With no path at all, only the usage is printed, without a message saying what is wrong.
    if (given.parsed.paths.empty()) {
        err << Usage(program) << "\n";
        return std::nullopt;
    }
    if (!CheckWhole(given)) {
        return std::nullopt;
    }
    // --every never sets 0, because it accepts only 1 or more. So a served board still at 0
    // refreshes every kDefaultListenEvery seconds, while a written board keeps its value.
    if (given.parsed.listen && given.parsed.every == 0) {
        given.parsed.every = kDefaultListenEvery;
    }
    return std::move(given.parsed);
}
