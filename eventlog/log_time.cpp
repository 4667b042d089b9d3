#include "eventlog/log_time.h"

#include "eventlog/log_format.h"

#include <ctime>

namespace {

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = FloorDivide(year, 400);
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct StampFields {
    std::int64_t year;
    unsigned month;
    unsigned day;
    std::int64_t hour;
    std::int64_t minute;
    std::int64_t second;
};

// The fields of text of the timestamp's shape with a month and a first day.
std::optional<StampFields> ParseStamp(std::u16string_view stamp) {
    const std::optional<LocalTime> time = ParseTimestamp(stamp);
    if (!time || time->month < 1 || time->month > 12 || time->day < 1) {
        return std::nullopt;
    }
    return StampFields{time->year,
                       static_cast<unsigned>(time->month),
                       static_cast<unsigned>(time->day),
                       time->hour,
                       time->minute,
                       time->second};
}

std::int64_t FieldSeconds(const StampFields& f) {
    return DaysFromCivil(f.year, f.month, f.day) * kSecondsPerDay + f.hour * kSecondsPerHour +
           f.minute * 60 + f.second;
}

unsigned DaysInMonth(std::int64_t year, unsigned month) {
    const std::int64_t next = DaysFromCivil(month == 12 ? year + 1 : year, month % 12 + 1, 1);
    return static_cast<unsigned>(next - DaysFromCivil(year, month, 1));
}

} // namespace

std::int64_t FloorDivide(std::int64_t value, std::int64_t by) {
    return value >= 0 ? value / by : -((-value + by - 1) / by);
}

std::optional<std::int64_t> StampSeconds(std::u16string_view stamp) {
    const std::optional<StampFields> fields = ParseStamp(stamp);
    if (!fields || fields->day > 31) {
        return std::nullopt;
    }
    return FieldSeconds(*fields);
}

std::optional<std::int64_t> ExactStampSeconds(std::u16string_view stamp) {
    const std::optional<StampFields> fields = ParseStamp(stamp);
    if (!fields || fields->day > DaysInMonth(fields->year, fields->month) || fields->hour > 23 ||
        fields->minute > 59 || fields->second > 59) {
        return std::nullopt;
    }
    return FieldSeconds(*fields);
}

std::int64_t LocalNowSeconds() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                         static_cast<unsigned>(local.tm_mday)) *
               kSecondsPerDay +
           local.tm_hour * kSecondsPerHour + local.tm_min * 60 + local.tm_sec;
}

std::optional<std::int64_t> UnixSeconds(std::u16string_view stamp) {
    const std::optional<LocalTime> time = ParseTimestamp(stamp);
    if (!time || !ExactStampSeconds(stamp)) {
        return std::nullopt;
    }
    std::tm local{};
    local.tm_year = time->year - 1900;
    local.tm_mon = time->month - 1;
    local.tm_mday = time->day;
    local.tm_hour = time->hour;
    local.tm_min = time->minute;
    local.tm_sec = time->second;
    local.tm_isdst = -1; // as the clock said then, summer time or not
    const std::time_t unix = std::mktime(&local);
    return unix == static_cast<std::time_t>(-1) ? std::nullopt : std::optional<std::int64_t>(unix);
}

std::u16string SecondsStamp(std::int64_t seconds) {
    const std::int64_t days = FloorDivide(seconds, kSecondsPerDay);
    const std::int64_t inDay = seconds - days * kSecondsPerDay;
    // Civil date of a day count (the inverse of DaysFromCivil).
    const std::int64_t z = days + 719468;
    const std::int64_t era = FloorDivide(z, 146097);
    const auto dayOfEra = static_cast<unsigned>(z - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
    return FormatTimestampOf({static_cast<int>(year), static_cast<int>(month),
                              static_cast<int>(day), static_cast<int>(inDay / kSecondsPerHour),
                              static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60)});
}
