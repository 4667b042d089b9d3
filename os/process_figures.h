// This process's own figures, where the platform tells them (Linux, from
// /proc): what Prometheus' client libraries export as process_*.
#pragma once

#include <optional>

struct ProcessFigures {
    double cpuSeconds = 0; // user and system
    double openFiles = 0;
    double mostFiles = 0; // the limit of open files
    double virtualBytes = 0;
    double residentBytes = 0;
    double startSeconds = 0; // when it started, in Unix seconds
};

// None where the platform does not tell.
std::optional<ProcessFigures> ReadProcessFigures();
