// Times of the civil calendar as numbers: a time of day on a date of the
// proleptic Gregorian calendar, with no time zone, as seconds on one scale,
// and back. Arithmetic only: the clock is the OS layer's.
#pragma once

#include <cstdint>

struct LocalTime {
    int year, month, day, hour, minute, second;
};

inline constexpr std::int64_t kSecondsPerHour = 3600;
inline constexpr std::int64_t kSecondsPerDay = 86400;

// Whole parts down, for values below zero too.
std::int64_t FloorDivide(std::int64_t value, std::int64_t by);
// Days from 1970-01-01 of a date.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
unsigned DaysInMonth(std::int64_t year, unsigned month);
// Seconds of a time on the scale, its fields as they are (an hour 24 runs
// into the next day); month 1 to 12 and a day from 1.
std::int64_t CivilSeconds(const LocalTime& time);
// The time of seconds on the scale.
LocalTime CivilTime(std::int64_t seconds);
