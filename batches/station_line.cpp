// A station's lines as read: parsed once, kept when they must outlive the text.
#include "batches/station_line.h"

LineRead ReadLine(std::u16string_view text, LineSeconds seconds) {
    const LogLine parsed = ParseLogLine(text);
    LineRead line;
    line.kind = parsed.kind;
    if (parsed.kind == LogLineKind::Unreadable) {
        return line;
    }
    line.count = parsed.count;
    line.scan = parsed.scan;
    line.stamp = parsed.stamp;
    if (seconds == LineSeconds::Read) {
        ReadStampValue(parsed.stamp, line.seconds, line.exists);
    }
    return line;
}

LineRead FileStartMark() {
    LineRead mark;
    mark.fileStart = true;
    return mark;
}

LineRead TornLineMark() {
    return FileStartMark();
}

LineTime TimeOf(const LineRead& line) {
    return {std::u16string(line.stamp), line.seconds, line.exists};
}

LineRead StationLine::View() const {
    LineRead line;
    line.kind = kind;
    line.fileStart = fileStart;
    line.count = count;
    line.scan = scan;
    line.stamp = time.text;
    line.seconds = time.seconds;
    line.exists = time.exists;
    return line;
}

StationLine KeepLine(const LineRead& line) {
    return {line.kind, line.fileStart, line.count, std::u16string(line.scan), TimeOf(line)};
}

StationLine ReadStationLine(std::u16string_view text) {
    return KeepLine(ReadLine(text));
}
