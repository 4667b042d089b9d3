// Periods of the log's time, from the command line's WHENs.
#include "batches/period.h"

#include "base/civil_time.h"
#include "eventlog/contract/log_format.h"

#include <array>

namespace {

// The full form and the lengths of its prefixes that name a span.
constexpr std::u16string_view kFullForm = u"dddd/dd/dd dd:dd:dd";
constexpr std::array<std::size_t, 6> kSpanLengths = {4, 7, 10, 13, 16, 19};
// The earliest and the latest time of each field, filled in where a WHEN
// stops: "2024/01" is 2024/01/01 00:00:00 to 2024/01/31 23:59:59.
constexpr std::u16string_view kEarliest = u"0000/01/01 00:00:00";
constexpr std::u16string_view kLatest = u"9999/12/31 23:59:59";

int Number(std::u16string_view text, std::size_t at, std::size_t digits) {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        value = value * 10 + (text[i] - u'0');
    }
    return value;
}

std::u16string TwoDigits(int value) {
    return {static_cast<char16_t>(u'0' + value / 10), static_cast<char16_t>(u'0' + value % 10)};
}

// Whether the fields of a full time exist: month 1 to 12, a day of that
// month, hour, minute and second on a clock.
bool Exists(std::u16string_view full) {
    const int month = Number(full, 5, 2);
    const int day = Number(full, 8, 2);
    return month >= 1 && month <= 12 && day >= 1 &&
           static_cast<unsigned>(day) <=
               DaysInMonth(Number(full, 0, 4), static_cast<unsigned>(month)) &&
           Number(full, 11, 2) <= 23 && Number(full, 14, 2) <= 59 && Number(full, 17, 2) <= 59;
}

} // namespace

bool Period::Holds(std::u16string_view stamp) const {
    if (!Bounded()) {
        return true;
    }
    if (stamp.size() != kTimestampLength) {
        return false;
    }
    return (from.empty() || stamp >= from) && (to.empty() || stamp <= to);
}

std::optional<std::pair<std::u16string, std::u16string>> WhenSpan(std::u16string_view when) {
    bool spanLength = false;
    for (const std::size_t length : kSpanLengths) {
        spanLength = spanLength || when.size() == length;
    }
    if (!spanLength) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < when.size(); ++i) {
        const bool digit = when[i] >= u'0' && when[i] <= u'9';
        if (kFullForm[i] == u'd' ? !digit : when[i] != kFullForm[i]) {
            return std::nullopt;
        }
    }
    std::u16string first = std::u16string(when) + std::u16string(kEarliest.substr(when.size()));
    std::u16string last = std::u16string(when) + std::u16string(kLatest.substr(when.size()));
    if (when.size() < kSpanLengths[2]) { // no day named: the month's last, or December's
        const int year = Number(last, 0, 4);
        const int month = Number(last, 5, 2);
        if (month >= 1 && month <= 12) {
            last.replace(
                8, 2, TwoDigits(static_cast<int>(DaysInMonth(year, static_cast<unsigned>(month)))));
        }
    }
    if (!Exists(first) || !Exists(last)) {
        return std::nullopt;
    }
    return std::pair{std::move(first), std::move(last)};
}
