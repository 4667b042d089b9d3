// A period of the log's time, as a command line names it: from the start
// of what --since names to the end of what --until names, either end open.
// A WHEN is a time as the log writes it (2024/01/02 06:00:00) or the start
// of one (2024, 2024/01, 2024/01/02, 2024/01/02 22, 2024/01/02 22:30),
// which names the whole year, month, day, hour or minute. Its ends are
// seconds on the log's scale (eventlog/contract/log_time.h), as the lines
// carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

struct Period {
    std::optional<std::int64_t> from; // the first second inside; none: no start
    std::optional<std::int64_t> to;   // the last; none: no end

    bool Bounded() const { return from || to; }
    // Whether a line whose time is `seconds` is inside; a line without a
    // time is inside no bounded period.
    bool Holds(const std::optional<std::int64_t>& seconds) const;
};

// The first and the last second a WHEN names; none for text that names no
// time that exists.
std::optional<std::pair<std::int64_t, std::int64_t>> WhenSpan(std::u16string_view when);

// The form a WHEN takes, for a message.
inline constexpr std::string_view kWhenForm =
    "a time as the log writes it, YYYY/MM/DD hh:mm:ss, or the start of one "
    "(2024/01/02, 2024/01/02 22)";
