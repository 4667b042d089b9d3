// The names beside a log, and the journal rule, over the file operations.
#include "eventlog/contract/log_files.h"

#include "os/file_io.h"

LogFiles LogFilesBeside(std::u16string_view logPath) {
    LogFiles files;
    NameLogFilesBeside(logPath, files);
    return files;
}

// Each name is the log's path with a suffix appended, so "log.txt" gives "log.txt.pending",
// "log.txt.journal" and so on; assign reuses each string's existing capacity.
void NameLogFilesBeside(std::u16string_view logPath, LogFiles& files) {
    const auto beside = [logPath](std::u16string& name, std::u16string_view suffix) {
        name.assign(logPath).append(suffix);
    };
    beside(files.log, u"");
    beside(files.pending, u".pending");
    beside(files.folding, u".folding");
    beside(files.folded, u".folded");
    beside(files.temp, u".new");
    beside(files.journal, u".journal");
    beside(files.appendLock, u".append-lock");
    beside(files.foldLock, u".fold-lock");
}

bool HoldsLogLines(std::u16string_view fileName) {
    // Asked of every file of every folder a reader searches, again and again.
    static const LogFiles files = LogFilesBeside(kLogFileName);
    // Only four of the eight names count as holding lines: the folded, temp and lock files do not.
    // The comparison is exact, unit for unit.
    for (const std::u16string* name :
         {&files.log, &files.pending, &files.folding, &files.journal}) {
        if (fileName == *name) {
            return true;
        }
    }
    return false;
}

// The folding file is returned only when a journal exists, the log does not, and the folding file
// still exists; once the folding file is gone, the journal stands as the log.
std::optional<std::u16string> LinesOutlivingRemovedLog(const LogFiles& files) {
    if (!PathExists(files.journal) || PathExists(files.log)) {
        return std::nullopt;
    }
    if (PathExists(files.folding)) {
        return files.folding;
    }
    return std::nullopt;
}

// Any U+0000 anywhere marks the line as torn; an empty line never is.
bool IsTornLine(std::u16string_view line) {
    return line.find(u'\0') != std::u16string_view::npos;
}
