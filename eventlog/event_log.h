// The event log: log.txt beside the executable, UTF-16LE without a byte-order
// mark, LF line ends, newest line first.
#pragma once

#include "common/platform.h"
#include "common/text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::u16string_view kLogFileName = u"log.txt";
inline constexpr std::u16string_view kMissingTimestamp = u"(null)";

enum class LogLineKind { Accepted, Mismatch, DoubleRead, Reset, ExitApplication };

// "2020/09/17 01:15:08": always 19 characters.
std::u16string FormatTimestampOf(const LocalTime& time);
// The local time now, formatted; none if it cannot be made.
std::optional<std::u16string> FormatTimestamp();

// One complete log line including its line feed. `countText` and `scan` are
// ignored by the kinds that have no such field.
std::u16string ComposeLogLine(LogLineKind kind, std::u16string_view countText,
                              std::u16string_view scan,
                              const std::optional<std::u16string>& timestamp);

// Puts `line` before all earlier content of the log. On return the line is
// durable beside the log (or, with no room on the disk at all, kept in memory
// and written at the next chance); with the log writer running, the log
// itself shows it shortly after (see log_writer.h), else at once. The old
// content is never lost.
void PrependLogLine(std::u16string_view line);

// Brings the log up to date now with whatever an earlier run left beside it,
// as a start does; `maxLogBytes` > 0 bounds the log's size as in
// StartLogWriter.
void RecoverLogFile(std::uint64_t maxLogBytes);

// Lines that could not be made durable yet and wait in memory.
std::size_t CountPendingLogLines();
void DiscardPendingLogLines();
