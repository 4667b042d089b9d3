// The floor board's loop: finds the stations, refreshes each, and puts the
// page in place of FILE whole, once or every few seconds; or, listening,
// serves the page, the JSON view and the metrics of each refresh over HTTP.
#pragma once

#include "report/read/outcome.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Where the board is served.
struct ListenAddress {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0; // 0: any free port, told on the error stream
};

struct BoardOptions {
    std::optional<std::filesystem::path> file; // the page written, if any
    std::optional<ListenAddress> listen;       // served, if given
    int everySeconds = 0;                      // 0: write once and return
    int idleMinutes = 10;
    std::vector<std::filesystem::path> paths;
};

// Complete when everything was read and the page written; with
// `everySeconds` it refreshes until `stopRequested`, and is Complete then.
// NotWritten when the board cannot be served where it was asked to be.
ReportOutcome RunBoard(const BoardOptions& options, std::ostream& err,
                       const std::function<bool()>& stopRequested);
