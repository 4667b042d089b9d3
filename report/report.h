// The batch report: every station found under the paths given, one CSV row
// per batch, oldest first, with a summary per station. Shared by both front
// ends, which only turn their command line into UTF-16 arguments.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kReportOk = 0;
inline constexpr int kReportUnreadable = 1;
inline constexpr int kReportBadArguments = 2;

inline constexpr std::string_view kReportHeader =
    "station,batch,started,ended,ended_by,reference,good,mismatch,double_read";

struct Station {
    std::string name;                            // UTF-8, folders separated by '/'
    std::vector<std::filesystem::path> archives; // oldest first
    std::filesystem::path log; // log.txt; its newest lines may wait beside it only
};

// The stations under `path`: a log file is a station of its own; a folder is
// searched for folders holding log.txt, lines waiting beside it, or
// log-YYYYMMDD-hhmmss.txt archives. False (with a message on `err`) when
// `path` cannot be read.
bool FindStations(const std::filesystem::path& path, std::vector<Station>& stations,
                  std::ostream& err);

// One CSV field (RFC 4180), quoted when needed. Text that a spreadsheet would
// take for a formula gets a leading apostrophe.
void AppendCsvField(std::string& row, std::string_view utf8);

// Runs the report; `args` are the command line without the program's name.
// The CSV goes to `out` unless --out names a file; messages go to `err`.
// With --board it writes the floor board instead, and with --every keeps
// refreshing it until `stopRequested` says so.
int RunReport(const std::vector<std::u16string>& args, std::ostream& out, std::ostream& err,
              const std::function<bool()>& stopRequested = {});
