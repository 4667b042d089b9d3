#include "eventlog/event_log.h"

#include "common/app_state.h"
#include "common/text.h"

#include <cstdio>
#include <new>

std::u16string FormatTimestampOf(const LocalTime& time) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return AsciiToU16(text);
}

std::optional<std::u16string> FormatTimestamp() {
    try {
        return FormatTimestampOf(ReadLocalTime());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::u16string ComposeLogLine(LogLineKind kind, std::u16string_view countText,
                              std::u16string_view scan,
                              const std::optional<std::u16string>& timestamp) {
    std::u16string line;
    switch (kind) {
    case LogLineKind::Accepted:
        line.append(countText).append(u",").append(scan);
        break;
    case LogLineKind::Mismatch:
        line.append(u"error").append(countText).append(u" barcode difference,").append(scan);
        break;
    case LogLineKind::DoubleRead:
        line.append(u"error").append(countText).append(u" double click,").append(scan);
        break;
    case LogLineKind::Reset:
        line.append(u"reset,");
        break;
    case LogLineKind::ExitApplication:
        line.append(u"Exit Apllication,");
        break;
    }
    line.append(u",").append(timestamp ? std::u16string_view(*timestamp) : kMissingTimestamp);
    line.append(u"\n");
    return line;
}
