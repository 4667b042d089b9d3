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
// Beside the log: a complete new log waiting to take its place, and the
// journal that holds the truth while the log itself is being rewritten.
inline constexpr std::u16string_view kLogTempSuffix = u".new";
inline constexpr std::u16string_view kLogJournalSuffix = u".journal";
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

// Puts `line` before all earlier content of the log. The old content is never
// lost: if the line cannot be written now, it is kept and written, newest
// first, by the next call that succeeds.
void PrependLogLine(std::u16string_view line);

// Completes a rewrite that an earlier run left unfinished. Called at start.
void RecoverLogFile();

// Lines waiting for the log to become writable, newest first.
std::size_t CountPendingLogLines();
void DiscardPendingLogLines();
