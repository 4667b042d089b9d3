// The clock of the machine a program runs on, and its time zone: the local
// time now, and the Unix time of a local time. (The station's own clock is
// one of its platform operations, common/platform.h, which its tests set.)
#pragma once

#include "base/civil_time.h"

#include <cstdint>
#include <optional>

LocalTime LocalTimeNow();
// Seconds since 1970-01-01 UTC of a local time of this machine, summer time
// or not as the clock said then; none where the zone cannot tell.
std::optional<std::int64_t> UnixSecondsOfLocal(const LocalTime& time);
