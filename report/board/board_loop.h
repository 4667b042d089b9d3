// The floor board's loop: finds the stations, refreshes each, and puts the
// page in place of FILE whole, once or every few seconds.
#pragma once

#include "report/read/outcome.h"

#include <filesystem>
#include <functional>
#include <ostream>
#include <vector>

struct BoardOptions {
    std::filesystem::path file;
    int everySeconds = 0; // 0: write once and return
    int idleMinutes = 10;
    std::vector<std::filesystem::path> paths;
};

// Complete when everything was read and the page written; with
// `everySeconds` it refreshes until `stopRequested`, and is Complete then.
ReportOutcome RunBoard(const BoardOptions& options, std::ostream& err,
                       const std::function<bool()>& stopRequested);
