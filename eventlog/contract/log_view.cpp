// A read-only view of a station's files by the recovery's rules.
#include "eventlog/contract/log_view.h"

#include "os/file_io.h"

#include <algorithm>

// The same rules as the writer's recovery: a journal is the truth while it
// exists (but for a log removed by hand); without a journal, captured lines
// stand before the log and a folded file is a leftover whose lines the log
// already holds.
std::vector<LogPart> WaitingAndLogParts(const LogFiles& files) {
    std::vector<LogPart> parts;
    if (PathExists(files.pending)) {
        parts.push_back({files.pending, LineOrder::OldestFirst});
    }
    if (PathExists(files.journal)) {
        if (const auto survivors = LinesOutlivingRemovedLog(files)) {
            parts.push_back({*survivors, LineOrder::OldestFirst});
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

LogFilesLook LookAtLogFiles(const LogFiles& files) {
    return LookAgainAtLogFiles(
        files, LogFilesLook{.files = {PathStatus{.exists = true}, PathStatus{.exists = true},
                                      PathStatus{.exists = true}, PathStatus{.exists = true},
                                      PathStatus{.exists = true}}});
}

LogFilesLook LookAgainAtLogFiles(const LogFiles& files, const LogFilesLook& last) {
    const std::array<const std::u16string*, 5> paths = {&files.pending, &files.folding,
                                                        &files.folded, &files.journal, &files.log};
    LogFilesLook look;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        look.files[i] = last.files[i].exists ? StatPath(*paths[i]) : PathStatus{};
    }
    return look;
}

bool LookSettled(const LogFilesLook& look, std::int64_t nowNs) {
    return std::all_of(look.files.begin(), look.files.end(), [nowNs](const PathStatus& file) {
        return !file.exists || SettledBy(file, nowNs);
    });
}
