// Tallying a station's lines inside the period by their batch.
#include "table/period_tally.h"

#include "base/text.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kHourLength = 13; // "2024/01/02 10"

void SetTime(StampCopy& time, const LineRead& line) {
    time.Set(line.stamp);
}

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

void StampCopy::Set(std::u16string_view stamp) {
    if (stamp.size() == kTimestampLength) { // copied whole, without a call
        std::memcpy(text_.data(), stamp.data(), sizeof text_);
        size_ = kTimestampLength;
        return;
    }
    size_ = static_cast<std::uint8_t>(std::min(stamp.size(), text_.size()));
    std::copy_n(stamp.begin(), size_, text_.begin());
}

CodeSearch::CodeSearch(const FindQuery& find) : codes_(find.codes), parts_(find.parts) {
    std::sort(codes_.begin(), codes_.end());
}

PeriodTally::PeriodTally(const ReportQuery& query, bool hours)
    : query_(query), search_(query.find), hours_(hours) {}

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

const std::u16string* CodeSearch::Found(std::u16string_view scan) const {
    const auto code = std::lower_bound(
        codes_.begin(), codes_.end(), scan,
        [](const std::u16string& a, std::u16string_view b) { return std::u16string_view(a) < b; });
    if (code != codes_.end() && *code == scan) {
        return &*code;
    }
    for (const std::u16string& part : parts_) {
        if (scan.find(part) != std::u16string_view::npos) {
            return &part;
        }
    }
    return nullptr;
}

void PeriodTally::TakeLine(const LineRead& line, std::uint64_t serial) {
    if (line.kind == LogLineKind::Unreadable || !query_.period.Holds(line.stamp)) {
        return;
    }
    Tally& tally = Of(serial);
    tally.any = true;
    const bool good = line.kind == LogLineKind::Accepted;
    const bool error = line.kind == LogLineKind::Mismatch || line.kind == LogLineKind::DoubleRead;
    if (good || error) {
        if (tally.first.Empty()) {
            SetTime(tally.first, line);
        }
        SetTime(tally.last, line);
    }
    Count(tally.good, tally.mismatch, tally.doubleRead, line.kind);
    if (good && !tally.firstScanSeen) {
        tally.firstScanSeen = true;
        tally.firstScan.assign(line.scan);
    }
    if (good && SameUnits(line.scan, tally.firstScan)) {
        if (tally.firstScanGood++ == 0) {
            SetTime(tally.firstScanFirst, line);
        }
        SetTime(tally.firstScanLast, line);
    } else if ((error || good) && search_.Any()) {
        if (const std::u16string* code = search_.Found(line.scan)) {
            tally.found.push_back({*code, std::u16string(line.scan), TimeOf(line), line.kind});
        }
    }
    if (hours_ && (good || error) && line.stamp.size() >= kHourLength) {
        const std::u16string_view hour = line.stamp.substr(0, kHourLength);
        if (tally.hours.empty() || tally.hours.back().slot != hour) {
            const auto known = std::find_if(tally.hours.begin(), tally.hours.end(),
                                            [hour](const SlotCount& h) { return h.slot == hour; });
            if (known == tally.hours.end()) {
                tally.hours.push_back({std::u16string(hour), 0, 0, 0, {}, {}});
            } else {
                std::rotate(known, known + 1, tally.hours.end());
            }
            SetTime(tally.hours.back().first, line);
        }
        SlotCount& slot = tally.hours.back();
        Count(slot.good, slot.mismatch, slot.doubleRead, line.kind);
        SetTime(slot.last, line);
    }
}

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
