// The names beside a log, and the journal rule, over the file operations.
#include "eventlog/log_files.h"

#include "common/file_io.h"

LogFiles LogFilesBeside(std::u16string_view logPath) {
    const std::u16string log(logPath);
    return {log,           log + u".pending", log + u".folding",     log + u".folded",
            log + u".new", log + u".journal", log + u".append-lock", log + u".fold-lock"};
}

bool HoldsLogLines(std::u16string_view fileName) {
    const LogFiles files = LogFilesBeside(kLogFileName);
    for (const std::u16string* name :
         {&files.log, &files.pending, &files.folding, &files.journal}) {
        if (fileName == *name) {
            return true;
        }
    }
    return false;
}

std::optional<std::u16string> LinesOutlivingRemovedLog(const LogFiles& files) {
    if (!PathExists(files.journal) || PathExists(files.log)) {
        return std::nullopt;
    }
    for (const std::u16string* head : {&files.folding, &files.folded}) {
        if (PathExists(*head)) {
            return *head;
        }
    }
    return std::nullopt;
}
