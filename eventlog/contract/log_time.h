// The log's timestamps, "YYYY/MM/DD hh:mm:ss" in the station's local time,
// as seconds on one scale, and back; and a line's time as its readers carry
// it: read once, where the line is read, its text kept for showing.
#pragma once

#include "base/civil_time.h"
#include "eventlog/contract/log_format.h"

#include <cstdint>
#include <cstring>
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
// The day and the hour that hold such seconds, as the tables name them:
// "YYYY/MM/DD" and "YYYY/MM/DD hh".
std::u16string DayText(std::int64_t seconds);
std::u16string HourText(std::int64_t seconds);

// A line's time: the text as the log holds it, and what it says as numbers.
struct LineTime {
    std::u16string text;                 // empty where a batch has no such line
    std::optional<std::int64_t> seconds; // on the scale; none for "(null)" and the like
    bool exists = false;                 // a time that exists: 2023/02/29 does not

    bool operator==(const LineTime&) const = default;
};
// The time of a line's timestamp field.
LineTime ReadLineTime(std::u16string_view stamp);
// Puts a line's stamp into `text`, in the room it has: a reader that keeps
// the newest line's time does so for every line.
inline void SetStampText(std::u16string& text, std::u16string_view stamp) {
    if (text.size() == kTimestampLength && stamp.size() == kTimestampLength) {
        std::memcpy(text.data(), stamp.data(), kTimestampLength * sizeof(char16_t));
    } else {
        text.assign(stamp);
    }
}
// The same without its text, for a reader that keeps none.
void ReadStampValue(std::u16string_view stamp, std::optional<std::int64_t>& seconds, bool& exists);
// The time of seconds on the scale.
LineTime LineTimeOfSeconds(std::int64_t seconds);
// Its Unix time, read as this machine's local time; none for a time that
// does not exist.
std::optional<std::int64_t> UnixSecondsOf(const LineTime& time);
