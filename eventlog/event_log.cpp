// The timestamp of an event: the local time when it happened.
#include "eventlog/event_log.h"

#include "common/platform.h"

#include <new>

std::optional<std::u16string> FormatTimestamp() {
    try {
        return FormatTimestampOf(ReadLocalTime());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}
