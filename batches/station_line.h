// A station's line as its readers hand it on: parsed once, where it is read,
// its time as seconds beside its text; or the mark of a file of the
// station's history beginning, before which lines may be missing.
#pragma once

#include "eventlog/contract/log_format.h"
#include "eventlog/contract/log_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Where a line of a station is: the file it is in, by the order the files
// were read, and its number there, oldest line first from 1; none (line 0)
// for a mark.
struct LineAt {
    std::size_t file = 0;
    std::uint64_t line = 0;
};

// A line as read, in view of the reader's text: it lasts as long as that.
struct LineRead {
    LogLineKind kind = LogLineKind::Unreadable;
    bool fileStart = false; // no line: the mark of a file's start
    std::int64_t count = 0;
    std::u16string_view scan;
    std::u16string_view stamp;
    std::optional<std::int64_t> seconds; // of the stamp, on the scale
    bool exists = false;                 // the stamp is a time that exists
};

// Whether a reader wants each line's time as seconds: the board's views
// reckon with them; the report's tables write the text, and a workbook
// reads the few times it shows.
enum class LineSeconds { Read, Skipped };

// The line of `text`, without its line feed; without its seconds where
// they are skipped.
LineRead ReadLine(std::u16string_view text, LineSeconds seconds = LineSeconds::Read);
// The mark of a file of the station's history beginning: an archive, or
// the log, whose older lines an archive deleted by hand may have held.
LineRead FileStartMark();
// The mark of a torn line left out of the waiting lines: a power cut took
// that line, and only it, so the counts may jump there as at a file's start.
LineRead TornLineMark();
// The line's time, kept.
LineTime TimeOf(const LineRead& line);

// A line kept past its reader's text, as the board keeps a station's newest.
struct StationLine {
    LogLineKind kind = LogLineKind::Unreadable;
    bool fileStart = false;
    std::int64_t count = 0;
    std::u16string scan;
    LineTime time;

    // The line as the rule takes it, in view of this one.
    LineRead View() const;
    bool operator==(const StationLine&) const = default;
};

StationLine KeepLine(const LineRead& line);
// The line of `text`, kept.
StationLine ReadStationLine(std::u16string_view text);
