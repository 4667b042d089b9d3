// Tallying a station's lines inside the period by their batch.
#include "questions/period_tally.h"

#include "base/civil_time.h"
#include "base/text.h"

#include <algorithm>
#include <cstring>

namespace {

// Adds one to the counter of the line's kind. Any other kind, such as a reset or an exit, changes
// none of the three, so callers can pass every line.
void Count(std::int64_t& good, std::int64_t& mismatch, std::int64_t& doubleRead, LogLineKind kind) {
    if (kind == LogLineKind::Accepted) {
        ++good;
    } else if (kind == LogLineKind::Mismatch) {
        ++mismatch;
    } else if (kind == LogLineKind::DoubleRead) {
        ++doubleRead;
    }
}

} // namespace

// Keeps at most kTimestampLength characters of the time's text, and size_ records how many, so
// Text() returns only the kept characters.
void StampCopy::Set(const LineTime& time) {
    seconds_ = time.seconds;
    exists_ = time.exists;
    size_ = static_cast<std::uint8_t>(std::min(time.text.size(), text_.size()));
    std::copy_n(time.text.begin(), size_, text_.begin());
}

void StampCopy::Set(const LineRead& line) {
    seconds_ = line.seconds;
    exists_ = line.exists;
    const std::u16string_view stamp = line.stamp;
    // A stamp of exactly kTimestampLength characters fills the whole array, so one memcpy of
    // sizeof text_ bytes copies it. Any other length takes the bounded copy_n below.
    if (stamp.size() == kTimestampLength) { // copied whole, without a call
        std::memcpy(text_.data(), stamp.data(), sizeof text_);
        size_ = kTimestampLength;
        return;
    }
    size_ = static_cast<std::uint8_t>(std::min(stamp.size(), text_.size()));
    std::copy_n(stamp.begin(), size_, text_.begin());
}

PeriodTally::PeriodTally(const Period& period, const CodeSearch& search, bool hours,
                         bool everyCandidate)
    : period_(period), search_(search), hours_(hours), everyCandidate_(everyCandidate) {}

// Lines come mostly with rising serials, so a serial above the newest tally's appends a new tally
// and keeps the deque in serial order. For example, with tallies 4 and 5, serial 6 appends a
// tally, while serial 5 is found at the back by the loop.
Tally& PeriodTally::Of(std::uint64_t serial) {
    if (tallies_.empty() || tallies_.back().serial < serial) {
        tallies_.emplace_back();
        tallies_.back().serial = serial;
        return tallies_.back();
    }
    // Mostly the newest; an end line goes into the batch it ended.
    for (auto tally = tallies_.rbegin(); tally != tallies_.rend(); ++tally) {
        if (tally->serial == serial) {
            return *tally;
        }
    }
    tallies_.emplace_back();
    tallies_.back().serial = serial;
    return tallies_.back();
}

// The line in its hour: a scan counts there; the batch's end line marks an
// hour it has no scan in, so that the batch counts in that day too.
void PeriodTally::CountInHour(Tally& tally, const LineRead& line) {
    // A line without seconds falls in no hour and stays out of the hour counts. TakeLine has
    // already marked its tally untimed.
    if (!line.seconds) {
        return;
    }
    // Resets and exits are end lines: they can mark an hour but never add to its counts.
    const bool scan = line.kind != LogLineKind::Reset && line.kind != LogLineKind::Exit;
    // FloorDivide keeps negative seconds in the hour before zero: -1 s gives hour -1, not 0.
    const std::int64_t hour = FloorDivide(*line.seconds, kSecondsPerHour);
    auto& hours = tally.hours;
    // The hour being counted is always kept last. A line of the last slot's hour goes straight
    // there. A known hour is rotated to the end, and a new hour is appended. For example, hours
    // [7, 8] and a line of hour 7 give [8, 7], so the vector is not in hour order.
    if (hours.empty() || hours.back().hour != hour) {
        const auto known = std::find_if(hours.begin(), hours.end(),
                                        [hour](const SlotCount& h) { return h.hour == hour; });
        if (known == hours.end()) {
            hours.push_back({hour, 0, 0, 0, false, {}, {}});
        } else {
            std::rotate(known, known + 1, hours.end());
        }
    }
    SlotCount& slot = hours.back();
    // An end line sets first and last only in an hour with no scan and no earlier end line. A
    // later scan in that hour still replaces both, because scanned is still false.
    if (!scan) {
        if (!slot.scanned && slot.first.Empty()) {
            slot.first.Set(line);
            slot.last.Set(line);
        }
        return;
    }
    if (!slot.scanned) {
        slot.scanned = true;
        slot.first.Set(line);
    }
    Count(slot.good, slot.mismatch, slot.doubleRead, line.kind);
    slot.last.Set(line);
}

void PeriodTally::TakeLine(const LineRead& line, const TakenInto& batch) {
    // Unreadable lines and lines outside the period return before Of is called, so a batch with no
    // line inside never gets a tally here.
    if (line.kind == LogLineKind::Unreadable || !period_.Holds(line.seconds)) {
        return;
    }
    Tally& tally = Of(batch.serial);
    tally.any = true;
    if (line.seconds) {
        // value_or(*line.seconds) lets the first timed line set both earliest and latest.
        tally.earliest = std::min(tally.earliest.value_or(*line.seconds), *line.seconds);
        tally.latest = std::max(tally.latest.value_or(*line.seconds), *line.seconds);
    } else {
        tally.untimed = true;
    }
    const bool good = line.kind == LogLineKind::Accepted;
    const bool error = line.kind == LogLineKind::Mismatch || line.kind == LogLineKind::DoubleRead;
    if (good || error) {
        if (tally.first.Empty()) {
            tally.first.Set(line);
        }
        tally.last.Set(line);
    }
    Count(tally.good, tally.mismatch, tally.doubleRead, line.kind);
    // A good line whose scan matches the batch's reference counts for the reference. The
    // post-increment compares the old count, so only the first such line stores the reference text
    // and referenceFirst.
    if (good && SameUnits(line.scan, batch.reference)) {
        if (tally.referenceGood++ == 0) {
            tally.reference.assign(batch.reference);
            tally.referenceFirst.Set(line);
        }
        tally.referenceLast.Set(line);
    } else if ((error || good) && everyCandidate_) {
        tally.found.push_back({{}, std::u16string(line.scan), TimeOf(line), line.kind});
    } else if ((error || good) && search_.Any()) {
        if (const std::u16string* code = search_.Found(line.scan)) {
            tally.found.push_back({*code, std::u16string(line.scan), TimeOf(line), line.kind});
        }
    }
    if (hours_) {
        CountInHour(tally, line);
    }
}

// Because the deque is in serial order, taking a serial first pops every older tally. A serial
// with no tally gets a fresh one that holds only its serial, with any still false.
Tally PeriodTally::Take(std::uint64_t serial) {
    // Tallies of serials before it are of batches no line of which is
    // inside, or that a stretch took: they go too.
    while (!tallies_.empty() && tallies_.front().serial < serial) {
        tallies_.pop_front();
    }
    if (tallies_.empty() || tallies_.front().serial != serial) {
        Tally none;
        none.serial = serial;
        return none;
    }
    Tally tally = std::move(tallies_.front());
    tallies_.pop_front();
    return tally;
}

// Keeps only the found lines that the search finds, each given the code it was found as, and drops
// the rest. The tally's counts and times stay as they were.
Tally Searched(Tally tally, const CodeSearch& search) {
    std::vector<FoundLine> found;
    for (FoundLine& line : tally.found) {
        if (const std::u16string* code = search.Found(line.scan)) {
            line.code = *code;
            found.push_back(std::move(line));
        }
    }
    tally.found = std::move(found);
    return tally;
}
