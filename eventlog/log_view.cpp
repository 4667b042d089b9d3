#include "eventlog/log_view.h"

#include "eventlog/log_file.h"

namespace {

std::int64_t SizeOrMissing(std::u16string_view path) {
    OpenResult opened = OpenResult::Failed;
    const FileId file = OpenReadShared(path, opened);
    if (file == kNoFile) {
        return -1;
    }
    const std::int64_t size = FileSizeOf(file);
    CloseFileId(file);
    return size;
}

} // namespace

LogFiles LogFilesBeside(std::u16string_view logPath) {
    const std::u16string log(logPath);
    return {log,           log + u".pending", log + u".folding",     log + u".folded",
            log + u".new", log + u".journal", log + u".append-lock", log + u".fold-lock"};
}

// The same rules as the writer's recovery: a journal is the truth while it
// exists, unless the log was removed by hand, when only the lines that had
// not reached it survive; without a journal, captured lines stand before the
// log and a folded file is a leftover whose lines the log already holds.
std::vector<LogPart> WaitingAndLogParts(const LogFiles& files) {
    std::vector<LogPart> parts;
    if (PathExists(files.pending)) {
        parts.push_back({files.pending, LineOrder::OldestFirst});
    }
    if (PathExists(files.journal)) {
        const std::u16string* head = PathExists(files.folding)  ? &files.folding
                                     : PathExists(files.folded) ? &files.folded
                                                                : nullptr;
        if (head != nullptr && !PathExists(files.log)) {
            parts.push_back({*head, LineOrder::OldestFirst});
        } else {
            parts.push_back({files.journal, LineOrder::NewestFirst});
        }
        return parts;
    }
    if (PathExists(files.folding)) {
        parts.push_back({files.folding, LineOrder::OldestFirst});
    }
    if (PathExists(files.log)) {
        parts.push_back({files.log, LineOrder::NewestFirst});
    }
    return parts;
}

LogFilesState ReadLogFilesState(const LogFiles& files) {
    LogFilesState state;
    for (const std::u16string* path :
         {&files.pending, &files.folding, &files.folded, &files.journal, &files.log}) {
        state.sizes.push_back(SizeOrMissing(*path));
    }
    return state;
}
