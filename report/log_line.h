// One line of a station's log, as the program writes it: the kind or count,
// the scan, the timestamp. The scan is everything between the first comma
// and the comma before the timestamp, so it may hold commas itself.
#pragma once

#include <cstdint>
#include <string_view>

enum class LineKind { Accepted, Mismatch, DoubleRead, Reset, Exit, Unreadable };

struct LogLine {
    LineKind kind = LineKind::Unreadable;
    std::int64_t count = 0;    // the count or error number the line carries
    std::u16string_view scan;  // empty for Reset and Exit
    std::u16string_view stamp; // "2020/09/17 10:05:30" (or "(null)")
};

// True for text of the timestamp's shape, "2020/09/17 10:05:30".
bool IsTimestamp(std::u16string_view text);

// Parses one line without its line feed. Anything that fits no kind is
// Unreadable.
LogLine ParseLogLine(std::u16string_view line);
