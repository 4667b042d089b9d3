// The report program's command line, shared by both front ends, which only
// turn their arguments into UTF-16: the batch report as CSV or as a
// workbook, or the floor board written once or kept up to date; the usage
// text on bad arguments; and the exit code of what came of it.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kReportOk = 0;
// Something could not be read (the rest was reported), or the output could
// not be written.
inline constexpr int kReportIncomplete = 1;
inline constexpr int kReportBadArguments = 2;

// Runs the report; `args` are the command line without the program's name.
// The CSV goes to `out` unless --out names a file; messages go to `err`.
// With --board it writes the floor board instead, and with --every keeps
// refreshing it until `stopRequested` says so.
// `program` is the name the usage gives it. With `boardApart`, the board
// runs in a process of its own (os/worker_process.h), so that the program
// ends when asked whatever a share does: for a program's main, before any
// thread is started.
int RunReport(const std::vector<std::u16string>& args, std::ostream& out, std::ostream& err,
              const std::function<bool()>& stopRequested = {},
              std::string_view program = "QuorvelReport", bool boardApart = false);
