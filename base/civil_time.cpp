// The civil calendar's arithmetic, after Howard Hinnant's days_from_civil
// and civil_from_days.
#include "base/civil_time.h"

std::int64_t FloorDivide(std::int64_t value, std::int64_t by) {
    return value >= 0 ? value / by : -((-value + by - 1) / by);
}

std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = FloorDivide(year, 400);
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

unsigned DaysInMonth(std::int64_t year, unsigned month) {
    const std::int64_t next = DaysFromCivil(month == 12 ? year + 1 : year, month % 12 + 1, 1);
    return static_cast<unsigned>(next - DaysFromCivil(year, month, 1));
}

std::int64_t CivilSeconds(const LocalTime& time) {
    return DaysFromCivil(time.year, static_cast<unsigned>(time.month),
                         static_cast<unsigned>(time.day)) *
               kSecondsPerDay +
           time.hour * kSecondsPerHour + time.minute * 60 + time.second;
}

LocalTime CivilTime(std::int64_t seconds) {
    const std::int64_t days = FloorDivide(seconds, kSecondsPerDay);
    const std::int64_t inDay = seconds - days * kSecondsPerDay;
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
    return {static_cast<int>(year),
            static_cast<int>(month),
            static_cast<int>(day),
            static_cast<int>(inDay / kSecondsPerHour),
            static_cast<int>(inDay / 60 % 60),
            static_cast<int>(inDay % 60)};
}
