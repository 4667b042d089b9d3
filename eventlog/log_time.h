// The log's timestamps, "YYYY/MM/DD hh:mm:ss" in the station's local time,
// as seconds on one scale, and back.
#pragma once

#include "base/civil_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Seconds of a timestamp on that scale; none for text that is no timestamp.
std::optional<std::int64_t> StampSeconds(std::u16string_view stamp);
// The same for a timestamp of a time that exists: none for 2023/02/29 or
// 24:00:00, which StampSeconds carries over into the next month or day.
std::optional<std::int64_t> ExactStampSeconds(std::u16string_view stamp);
// The local time now, on the same scale.
std::int64_t LocalNowSeconds();
// The Unix time (seconds since 1970-01-01 UTC) of a timestamp of a time that
// exists, read as this machine's local time; none for other text.
std::optional<std::int64_t> UnixSeconds(std::u16string_view stamp);
// "YYYY/MM/DD hh:mm:ss" of such seconds.
std::u16string SecondsStamp(std::int64_t seconds);
