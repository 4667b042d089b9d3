// A read-only view of the lines a station's files hold beside its log: the
// lines waiting to be folded, and the log or the journal that is about to
// replace it. Each durable line is in exactly one part, in the order the
// writer's recovery would give them; the view never writes, renames or
// removes a file. Archives (log-YYYYMMDD-hhmmss.txt) hold older lines still;
// the caller lists them.
#pragma once

#include "eventlog/contract/log_files.h"

#include "os/file_io.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class LineOrder {
    NewestFirst, // log.txt, a journal
    OldestFirst, // the files of waiting lines; a line cut short at the end is no line
};

struct LogPart {
    std::u16string path;
    LineOrder order = LineOrder::NewestFirst;
};

// The parts beside `files.log`, the newest lines' part first.
std::vector<LogPart> WaitingAndLogParts(const LogFiles& files);

// The files beside the log as a look at their names gives them, none opened:
// a view is taken whole when the look is the same before and after it is
// read, and a reader that keeps what it read knows by an equal, settled look
// that nothing changed since.
struct LogFilesLook {
    std::array<PathStatus, 5> files; // pending, folding, folded, journal, log

    bool operator==(const LogFilesLook&) const = default;
};

LogFilesLook LookAtLogFiles(const LogFiles& files);
// The same, with only the files that existed in `last` looked at again: for
// a folder that did not change since, so that no file came or went.
LogFilesLook LookAgainAtLogFiles(const LogFiles& files, const LogFilesLook& last);
// True when every file of the look was last changed long enough before
// `nowNs` that a later change cannot leave the same time on it.
bool LookSettled(const LogFilesLook& look, std::int64_t nowNs);
