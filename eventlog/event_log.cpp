// The timestamp of an event, the local time when it happened, and the
// station's log beside its executable.
#include "eventlog/event_log.h"

#include "common/module_path.h"
#include "common/platform.h"

#include <new>

std::optional<LogFiles> StationLogFiles() {
    const auto log = BuildModuleFilePath(kLogFileName);
    return log ? std::optional<LogFiles>(LogFilesBeside(*log)) : std::nullopt;
}

std::optional<std::u16string> FormatTimestamp() {
    try {
        return FormatTimestampOf(ReadLocalTime());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}
