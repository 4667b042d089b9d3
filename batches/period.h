// A period of the log's time, as a command line names it: from the start
// of what --since names to the end of what --until names, either end open.
// A WHEN is a time as the log writes it (2024/01/02 06:00:00) or the start
// of one (2024, 2024/01, 2024/01/02, 2024/01/02 22, 2024/01/02 22:30),
// which names the whole year, month, day, hour or minute.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct Period {
    std::u16string from; // the first time inside, as the log writes it; empty: no start
    std::u16string to;   // the last; empty: no end

    bool Bounded() const { return !from.empty() || !to.empty(); }
    // Whether a line written at `stamp`, as a read line holds it (a
    // timestamp, or the mark of none), is inside. The log's times sort as
    // text as they do as times; a line without one is inside no bounded
    // period.
    bool Holds(std::u16string_view stamp) const;
};

// The first and the last time a WHEN names; none for text that names no
// time that exists.
std::optional<std::pair<std::u16string, std::u16string>> WhenSpan(std::u16string_view when);

// The form a WHEN takes, for a message.
inline constexpr std::string_view kWhenForm =
    "a time as the log writes it, YYYY/MM/DD hh:mm:ss, or the start of one "
    "(2024/01/02, 2024/01/02 22)";
