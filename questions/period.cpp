// Periods of the log's time, from the command line's WHENs, read by the
// log's own time form.
#include "questions/period.h"

#include "base/civil_time.h"
#include "eventlog/contract/log_time.h"

#include <array>
#include <string>

namespace {

// A WHEN is the start of a timestamp, as long as the field it ends with:
// year, month, day, hour, minute or second.
enum Field : std::size_t { kYear, kMonth, kDay, kHour, kMinute, kSecond };
constexpr std::array<std::size_t, 6> kFieldEnds = {4, 7, 10, 13, 16, 19};
// What a WHEN leaves out is its first moment: "2024/01" is from
// 2024/01/01 00:00:00.
constexpr std::u16string_view kEarliest = u"0000/01/01 00:00:00";

// The last second of the field that starts at `first`.
std::int64_t LastSecondOf(Field field, std::int64_t first) {
    constexpr std::int64_t kSecondsPerMinute = 60;
    const LocalTime start = CivilTime(first);
    switch (field) {
    case kYear:
        return CivilSeconds({start.year + 1, 1, 1, 0, 0, 0}) - 1;
    case kMonth:
        return first +
               static_cast<std::int64_t>(
                   DaysInMonth(start.year, static_cast<unsigned>(start.month))) *
                   kSecondsPerDay -
               1;
    case kDay:
        return first + kSecondsPerDay - 1;
    case kHour:
        return first + kSecondsPerHour - 1;
    case kMinute:
        return first + kSecondsPerMinute - 1;
    case kSecond:
        return first;
    }
    return first;
}

} // namespace

bool Period::Holds(const std::optional<std::int64_t>& seconds) const {
    if (!Bounded()) {
        return true;
    }
    return seconds && (!from || *seconds >= *from) && (!to || *seconds <= *to);
}

std::optional<std::pair<std::int64_t, std::int64_t>> WhenSpan(std::u16string_view when) {
    for (std::size_t field = kYear; field <= kSecond; ++field) {
        if (when.size() != kFieldEnds[field]) {
            continue;
        }
        const std::u16string stamp =
            std::u16string(when) + std::u16string(kEarliest.substr(when.size()));
        const std::optional<std::int64_t> first = ExactStampSeconds(stamp);
        if (!first) {
            return std::nullopt;
        }
        return std::pair{*first, LastSecondOf(static_cast<Field>(field), *first)};
    }
    return std::nullopt;
}
