// Writing and reading tallies and days.
#include "history/tally_codec.h"

#include <algorithm>

namespace {

// An empty stamp is written as a default LineTime, so every stamp takes a time's bytes and
// ReadStamp can always read one.
void WriteStamp(BytesOut& out, const StampCopy& stamp) {
    out.Time(stamp.Empty() ? LineTime{} : stamp.Time());
}

StampCopy ReadStamp(BytesIn& in) {
    StampCopy stamp;
    stamp.Set(in.Time());
    return stamp;
}

// A flag comes first and the seconds follow only when present, so a missing value costs just the
// flag.
void WriteSeconds(BytesOut& out, const std::optional<std::int64_t>& seconds) {
    out.Flag(seconds.has_value());
    if (seconds) {
        out.Signed(*seconds);
    }
}

std::optional<std::int64_t> ReadSeconds(BytesIn& in) {
    if (!in.Flag()) {
        return std::nullopt;
    }
    return in.Signed();
}

// A line's kind as kept: a tally's lines are scans, good or not.
std::uint64_t KindNumber(LogLineKind kind) {
    // Mismatch is 1, DoubleRead is 2 and every other kind is 0, which KindOf reads back as
    // Accepted. For example, DoubleRead goes out as 2 and comes back as DoubleRead.
    return kind == LogLineKind::Mismatch ? 1 : kind == LogLineKind::DoubleRead ? 2 : 0;
}

LogLineKind KindOf(std::uint64_t number) {
    return number == 1   ? LogLineKind::Mismatch
           : number == 2 ? LogLineKind::DoubleRead
                         : LogLineKind::Accepted;
}

// An hour's slot goes out in the order ReadHour reads it: the hour, three counts, the scanned
// flag, then the first and last stamps.
void WriteHour(BytesOut& out, const SlotCount& hour) {
    out.Signed(hour.hour);
    out.Signed(hour.good);
    out.Signed(hour.mismatch);
    out.Signed(hour.doubleRead);
    out.Flag(hour.scanned);
    WriteStamp(out, hour.first);
    WriteStamp(out, hour.last);
}

SlotCount ReadHour(BytesIn& in) {
    SlotCount hour;
    hour.hour = in.Signed();
    hour.good = in.Signed();
    hour.mismatch = in.Signed();
    hour.doubleRead = in.Signed();
    hour.scanned = in.Flag();
    hour.first = ReadStamp(in);
    hour.last = ReadStamp(in);
    return hour;
}

} // namespace

// The fields go out in a fixed order that ReadTally follows. The hours and the found lines each go
// as a count and then their items, and a found line's kind is kept as KindNumber's number.
void WriteTally(BytesOut& out, const Tally& tally) {
    out.Number(tally.serial);
    out.Flag(tally.any);
    out.Signed(tally.good);
    out.Signed(tally.mismatch);
    out.Signed(tally.doubleRead);
    WriteStamp(out, tally.first);
    WriteStamp(out, tally.last);
    out.Text(tally.reference);
    WriteStamp(out, tally.referenceFirst);
    WriteStamp(out, tally.referenceLast);
    out.Signed(tally.referenceGood);
    WriteSeconds(out, tally.earliest);
    WriteSeconds(out, tally.latest);
    out.Flag(tally.untimed);
    out.Number(tally.hours.size());
    for (const SlotCount& hour : tally.hours) {
        WriteHour(out, hour);
    }
    out.Number(tally.found.size());
    for (const FoundLine& line : tally.found) {
        out.Text(line.scan);
        out.Time(line.time);
        out.Number(KindNumber(line.kind));
    }
}

Tally ReadTally(BytesIn& in) {
    Tally tally;
    tally.serial = in.Number();
    tally.any = in.Flag();
    tally.good = in.Signed();
    tally.mismatch = in.Signed();
    tally.doubleRead = in.Signed();
    tally.first = ReadStamp(in);
    tally.last = ReadStamp(in);
    tally.reference = in.Text();
    tally.referenceFirst = ReadStamp(in);
    tally.referenceLast = ReadStamp(in);
    tally.referenceGood = in.Signed();
    tally.earliest = ReadSeconds(in);
    tally.latest = ReadSeconds(in);
    tally.untimed = in.Flag();
    const std::uint64_t hours = in.Number();
    // The loop stops early once the input is bad, so a damaged count does not keep adding hours.
    // DecodeTallies and DecodeRecord check Good afterwards.
    for (std::uint64_t i = 0; i < hours && in.Good(); ++i) {
        tally.hours.push_back(ReadHour(in));
    }
    const std::uint64_t found = in.Number();
    for (std::uint64_t i = 0; i < found && in.Good(); ++i) {
        FoundLine line;
        line.scan = in.Text();
        line.time = in.Time();
        line.kind = KindOf(in.Number());
        tally.found.push_back(std::move(line));
    }
    return tally;
}

// A count comes first, then each tally. DecodeTallies gives none if the bytes run short or have
// bytes left past the last tally.
std::string EncodeTallies(const std::vector<Tally>& tallies) {
    BytesOut out;
    out.Number(tallies.size());
    for (const Tally& tally : tallies) {
        WriteTally(out, tally);
    }
    return std::move(out.bytes());
}

std::optional<std::vector<Tally>> DecodeTallies(std::string_view bytes) {
    BytesIn in(bytes);
    std::vector<Tally> tallies;
    const std::uint64_t count = in.Number();
    for (std::uint64_t i = 0; i < count && in.Good(); ++i) {
        tallies.push_back(ReadTally(in));
    }
    if (!in.Good() || !in.AtEnd()) {
        return std::nullopt;
    }
    return tallies;
}

// The first and last serials are kept beside the event's bytes and its encoded tallies. Earliest
// and latest span only the tallies that have an earliest time, and value_or seeds them from the
// first such tally; for example, earliest times 120 and then 80 give 80. Untimed is set if any
// tally is untimed.
KeptTold KeepTold(const ToldEvent& told, const std::vector<Tally>& tallies) {
    KeptTold kept;
    kept.firstSerial = told.FirstSerial();
    kept.lastSerial = told.LastSerial();
    BytesOut event;
    WriteTold(event, told);
    kept.event = std::move(event.bytes());
    kept.tallies = EncodeTallies(tallies);
    for (const Tally& tally : tallies) {
        if (tally.earliest) {
            kept.earliest = std::min(kept.earliest.value_or(*tally.earliest), *tally.earliest);
            kept.latest = std::max(kept.latest.value_or(*tally.latest), *tally.latest);
        }
        kept.untimed = kept.untimed || tally.untimed;
    }
    return kept;
}

// A day's text goes out, then its four counts and four times, in the order ReadDay reads them
// back.
void WriteDay(BytesOut& out, const DayTotals& day) {
    out.Text(day.day);
    out.Signed(day.batches);
    out.Signed(day.good);
    out.Signed(day.mismatch);
    out.Signed(day.doubleRead);
    out.Time(day.first);
    out.Time(day.last);
    out.Time(day.endFirst);
    out.Time(day.endLast);
}

DayTotals ReadDay(BytesIn& in) {
    DayTotals day;
    day.day = in.Text();
    day.batches = in.Signed();
    day.good = in.Signed();
    day.mismatch = in.Signed();
    day.doubleRead = in.Signed();
    day.first = in.Time();
    day.last = in.Time();
    day.endFirst = in.Time();
    day.endLast = in.Time();
    return day;
}
