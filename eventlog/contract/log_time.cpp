// The log's timestamps as seconds, over the civil calendar's arithmetic.
#include "eventlog/contract/log_time.h"

#include "eventlog/contract/log_format.h"
#include "os/clock.h"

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
    return FormatTimestampOf(CivilTime(seconds));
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
    const std::optional<LocalTime> fields = ParseStamp(stamp);
    seconds.reset();
    exists = false;
    if (fields && fields->day <= 31) {
        seconds = CivilSeconds(*fields);
        exists = Exists(*fields);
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
