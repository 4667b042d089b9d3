// The log's timestamps as seconds, over the civil calendar's arithmetic.
#include "eventlog/contract/log_time.h"

#include "eventlog/contract/log_format.h"
#include "os/clock.h"

#include <cstring>
#include <limits>

namespace {

// The time of text of the timestamp's shape with a month and a first day.
std::optional<LocalTime> ParseStamp(std::u16string_view stamp) {
    const std::optional<LocalTime> time = ParseTimestamp(stamp);
    if (!time || time->month < 1 || time->month > 12 || time->day < 1) {
        return std::nullopt;
    }
    return time;
}

bool Exists(const LocalTime& time) {
    return static_cast<unsigned>(time.day) <=
               DaysInMonth(time.year, static_cast<unsigned>(time.month)) &&
           time.hour <= 23 && time.minute <= 59 && time.second <= 59;
}

} // namespace

std::optional<std::int64_t> StampSeconds(std::u16string_view stamp) {
    const std::optional<LocalTime> time = ParseStamp(stamp);
    if (!time || time->day > 31) {
        return std::nullopt;
    }
    return CivilSeconds(*time);
}

std::optional<std::int64_t> ExactStampSeconds(std::u16string_view stamp) {
    const std::optional<LocalTime> time = ParseStamp(stamp);
    if (!time || !Exists(*time)) {
        return std::nullopt;
    }
    return CivilSeconds(*time);
}

std::int64_t LocalNowSeconds() {
    return CivilSeconds(LocalTimeNow());
}

std::optional<std::int64_t> UnixSeconds(std::u16string_view stamp) {
    const std::optional<LocalTime> time = ParseStamp(stamp);
    if (!time || !Exists(*time)) {
        return std::nullopt;
    }
    return UnixSecondsOfLocal(*time);
}

std::u16string SecondsStamp(std::int64_t seconds) {
    // A reader makes the stamps of a day's lines one after another: the
    // day's text is made once, then only the time of each.
    struct Day {
        std::int64_t day = std::numeric_limits<std::int64_t>::min();
        std::u16string text; // YYYY/MM/DD and the space after it
    };
    thread_local Day last;
    constexpr std::int64_t kLargestYear = 9999; // four digits, as the log writes them
    const std::int64_t day = FloorDivide(seconds, kSecondsPerDay);
    if (day != last.day) {
        const LocalTime midnight = CivilTime(day * kSecondsPerDay);
        if (midnight.year < 0 || midnight.year > kLargestYear) {
            return FormatTimestampOf(CivilTime(seconds));
        }
        last.text = FormatTimestampOf(midnight).substr(0, kTimestampLength - 8);
        last.day = day;
    }
    const std::int64_t inDay = seconds - day * kSecondsPerDay;
    std::u16string stamp = last.text;
    for (const std::int64_t field : {inDay / kSecondsPerHour, inDay / 60 % 60, inDay % 60}) {
        if (stamp.size() > last.text.size()) {
            stamp += u':';
        }
        stamp += static_cast<char16_t>(u'0' + field / 10);
        stamp += static_cast<char16_t>(u'0' + field % 10);
    }
    return stamp;
}

std::u16string DayText(std::int64_t seconds) {
    constexpr std::size_t kDayLength = 10; // YYYY/MM/DD
    return SecondsStamp(seconds).substr(0, kDayLength);
}

std::u16string HourText(std::int64_t seconds) {
    constexpr std::size_t kHourLength = 13; // YYYY/MM/DD hh
    return SecondsStamp(seconds).substr(0, kHourLength);
}

void ReadStampValue(std::u16string_view stamp, std::optional<std::int64_t>& seconds, bool& exists) {
    // Lines come a day at a time: the day of the last stamp read is kept,
    // and of a stamp of the same day only the time is read.
    constexpr std::size_t kDayLength = 10;
    struct Day {                   // plain data: a thread's copy needs no guard at each use
        char16_t text[kDayLength]; // YYYY/MM/DD, of a day with seconds
        std::int64_t seconds;
        bool exists;
        bool known;
    };
    thread_local Day last{};
    if (stamp.size() == kTimestampLength && last.known &&
        std::memcmp(stamp.data(), last.text, sizeof last.text) == 0 && stamp[10] == u' ' &&
        stamp[13] == u':' && stamp[16] == u':') {
        const auto digit = [&](std::size_t at) { return static_cast<unsigned>(stamp[at] - u'0'); };
        unsigned fields[3];
        bool digits = true;
        for (std::size_t field = 0; field < 3; ++field) {
            const unsigned tens = digit(11 + 3 * field), ones = digit(12 + 3 * field);
            digits = digits && tens <= 9 && ones <= 9;
            fields[field] = tens * 10 + ones;
        }
        if (digits) {
            seconds = last.seconds + fields[0] * kSecondsPerHour + fields[1] * 60 + fields[2];
            exists = last.exists && fields[0] <= 23 && fields[1] <= 59 && fields[2] <= 59;
            return;
        }
    }
    const std::optional<LocalTime> fields = ParseStamp(stamp);
    seconds.reset();
    exists = false;
    if (fields && fields->day <= 31) {
        seconds = CivilSeconds(*fields);
        exists = Exists(*fields);
        const LocalTime midnight{fields->year, fields->month, fields->day, 0, 0, 0};
        std::memcpy(last.text, stamp.data(), sizeof last.text);
        last.seconds = CivilSeconds(midnight);
        last.exists = Exists(midnight);
        last.known = true;
    }
}

LineTime ReadLineTime(std::u16string_view stamp) {
    LineTime time{std::u16string(stamp), std::nullopt, false};
    ReadStampValue(stamp, time.seconds, time.exists);
    return time;
}

LineTime LineTimeOfSeconds(std::int64_t seconds) {
    return {SecondsStamp(seconds), seconds, true};
}

std::optional<std::int64_t> UnixSecondsOf(const LineTime& time) {
    if (!time.seconds || !time.exists) {
        return std::nullopt;
    }
    return UnixSecondsOfLocal(CivilTime(*time.seconds));
}
