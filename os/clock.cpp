// The local clock over the C library, on every platform.
#include "os/clock.h"

#include <ctime>

LocalTime LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::optional<std::int64_t> UnixSecondsOfLocal(const LocalTime& time) {
    std::tm local{};
    local.tm_year = time.year - 1900;
    local.tm_mon = time.month - 1;
    local.tm_mday = time.day;
    local.tm_hour = time.hour;
    local.tm_min = time.minute;
    local.tm_sec = time.second;
    local.tm_isdst = -1; // as the clock said then, summer time or not
    const std::time_t unix = std::mktime(&local);
    return unix == static_cast<std::time_t>(-1) ? std::nullopt : std::optional<std::int64_t>(unix);
}
