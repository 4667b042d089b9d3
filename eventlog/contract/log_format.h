// The log's line format, both ways: what the writer composes and what every
// reader parses. A line is its kind or count ("1", "error1 barcode
// difference", "error1 double click", "reset", "Exit Apllication"), the scan
// and the timestamp, separated by commas and ended by a line feed. The scan
// is written as it was read, so it may hold commas itself: it is everything
// between the first comma and the comma before the timestamp. Archives of a
// bounded log are named by the time they were made.
#pragma once

#include "base/civil_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class LogLineKind { Accepted, Mismatch, DoubleRead, Reset, Exit, Unreadable };

// A Reset or an exit line: it ends its batch, and carries no scan.
inline bool IsEndKind(LogLineKind kind) {
    return kind == LogLineKind::Reset || kind == LogLineKind::Exit;
}

// What the program writes in the timestamp's place when it could not form it.
inline constexpr std::u16string_view kMissingTimestamp = u"(null)";
// A timestamp's length: YYYY/MM/DD hh:mm:ss.
inline constexpr std::size_t kTimestampLength = 19;

// "2020/09/17 01:15:08": always 19 characters.
std::u16string FormatTimestampOf(const LocalTime& time);
// True for text of the timestamp's shape.
bool IsTimestamp(std::u16string_view text);
// The fields of text of the timestamp's shape, as they are written (a
// month 13 too); none for other text.
std::optional<LocalTime> ParseTimestamp(std::u16string_view text);

// One complete line including its line feed. `countText` and `scan` are
// ignored by the kinds that have no such field; an Unreadable kind is no line.
std::u16string ComposeLogLine(LogLineKind kind, std::u16string_view countText,
                              std::u16string_view scan,
                              const std::optional<std::u16string>& timestamp);

struct LogLine {
    LogLineKind kind = LogLineKind::Unreadable;
    std::int64_t count = 0;    // the count or error number the line carries
    std::u16string_view scan;  // empty for Reset and Exit
    std::u16string_view stamp; // "2020/09/17 10:05:30" (or "(null)")
};

// Parses one line without its line feed. Anything that fits no kind is
// Unreadable.
LogLine ParseLogLine(std::u16string_view line);

// log-YYYYMMDD-hhmmss.txt: the name of a log archived at `time`.
std::u16string ArchiveFileName(const LocalTime& time);
bool IsArchiveFileName(std::u16string_view name);
