// The fixed "now" of the board's tests, and how long without a line makes
// a station idle there.
#pragma once

#include "eventlog/log_time.h"

#include <cstdint>

inline const std::int64_t kNow = *StampSeconds(u"2024/03/10 12:30:00");
inline constexpr std::int64_t kIdle = 10 * 60;
