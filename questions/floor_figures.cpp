// The floor's figures beside its batch rows, batch by batch.
#include "questions/floor_figures.h"

#include "base/civil_time.h"
#include "base/utf16.h"

#include <algorithm>
#include <iterator>

namespace {

// Any kind other than mismatch and double read reads as shared, so an accepted line that
// TakeShared passes is reported as shared.
const char* KindWord(LogLineKind kind) {
    switch (kind) {
    case LogLineKind::Mismatch:
        return "mismatch";
    case LogLineKind::DoubleRead:
        return "double_read";
    default:
        return "shared";
    }
}

// The same widening as for the day totals, but from stamp copies: an unset first or last takes the
// new time, and an empty `from` never lowers the first.
void Widen(LineTime& first, LineTime& last, const StampCopy& from, const StampCopy& to) {
    if (first.text.empty() || (!from.Empty() && from.Text() < first.text)) {
        first = from.Time();
    }
    if (last.text.empty() || to.Text() > last.text) {
        last = to.Time();
    }
}

} // namespace

// Keeps references to the query and the search, so both must outlive these figures.
FloorFigures::FloorFigures(const ReportQuery& query, const CodeSearch& search)
    : query_(query), search_(search) {}

// The three per-station vectors grow together, so one index names a station in each. Every Take
// call adds to the newest station, so BeginStation must come before a station's first batch.
void FloorFigures::BeginStation(const std::string& name) {
    stations_.push_back(name);
    days_.emplace_back();
    slots_.emplace_back();
}

// Later's stations are appended after these, so the station indexes in its reference totals shift
// by the count already here; with 3 stations here, later's station 0 becomes 3. Its places found
// follow these in their order, and the found codes are joined.
void FloorFigures::Merge(FloorFigures&& later) {
    const std::size_t offset = stations_.size();
    std::move(later.stations_.begin(), later.stations_.end(), std::back_inserter(stations_));
    std::move(later.days_.begin(), later.days_.end(), std::back_inserter(days_));
    std::move(later.slots_.begin(), later.slots_.end(), std::back_inserter(slots_));
    for (auto& [reference, stations] : later.references_) {
        auto& here = references_[reference];
        for (auto& [station, totals] : stations) {
            here[station + offset] = std::move(totals);
        }
    }
    std::move(later.found_.begin(), later.found_.end(), std::back_inserter(found_));
    foundCodes_.merge(later.foundCodes_);
}

// True only when both ends are set and fall in one day, as when since and until both name
// 2024/01/02.
bool FloorFigures::Hourly() const {
    const Period& period = query_.period;
    return period.from && period.to &&
           FloorDivide(*period.from, kSecondsPerDay) == FloorDivide(*period.to, kSecondsPerDay);
}

void FloorFigures::TakeBatch(const Batch& batch, const Tally& tally) {
    const std::size_t station = stations_.size() - 1;
    AddBatchDays(days_[station], tally);
    for (const SlotCount& hour : tally.hours) {
        if (hour.scanned) {
            const std::int64_t seconds = hour.hour * kSecondsPerHour;
            // Only scanned hours make bars. In an hourly chart the slot is the hour's own second;
            // otherwise it is the start of its day. For example, hour 25 is 90000 seconds, or day
            // 1 at 86400.
            auto& slot =
                slots_[station]
                      [Hourly() ? seconds : FloorDivide(seconds, kSecondsPerDay) * kSecondsPerDay];
            slot[0] += hour.good;
            // The chart's errors are mismatches and double reads together.
            slot[1] += hour.mismatch + hour.doubleRead;
        }
    }
    // Keyed by reference, then by station index, so reference rows come sorted by reference and,
    // within one reference, in station order.
    ReferenceTotals& reference = references_[batch.reference][station];
    ++reference.batches;
    reference.good += tally.good;
    reference.errors += tally.mismatch + tally.doubleRead;
    Widen(reference.first, reference.last, tally.first, tally.last);
    if (!search_.Any()) {
        return;
    }
    const std::u16string* code = search_.Found(batch.reference);
    // The reference counts as a place only when the batch had good lines under it inside the
    // period.
    if (code != nullptr && tally.referenceGood > 0) {
        found_.push_back({*code, stations_[station], batch.number, "reference", batch.reference,
                          tally.referenceFirst.Time(), tally.referenceLast.Time(),
                          tally.referenceGood, BatchEndName(batch.endedBy), batch.reference});
        foundCodes_.insert(*code);
    }
    for (const FoundLine& line : tally.found) {
        found_.push_back({line.code,
                          stations_[station],
                          batch.number,
                          KindWord(line.kind),
                          line.scan,
                          line.time,
                          line.time,
                          std::nullopt,
                          {},
                          batch.reference});
        foundCodes_.insert(line.code);
    }
}

// Shared places carry no batch number, and their endedBy is "shared" only where they hold good
// lines.
void FloorFigures::TakeShared(const Tally& tally, std::uint64_t stretch) {
    if (!search_.Any()) {
        return;
    }
    const std::string& station = stations_.back();
    // The good lines of the batch's first scan, one place with those of the
    // stretch's batches before it, where the last place found is of this
    // stretch; then whatever else was found.
    bool found = false;
    if (tally.referenceGood > 0) {
        if (const std::u16string* code = search_.Found(tally.reference)) {
            found = true;
            FoundRow* last = found_.empty() ? nullptr : &found_.back();
            // Good reference lines that continue the newest place add into that row: same stretch,
            // shared, with a good count, and same code and scan. Two batches of a stretch with 3
            // and 4 good lines thus give one row of 7.
            if (last && sharedStretch_ == stretch && last->foundAs == "shared" && last->good &&
                last->code == *code && last->scan == tally.reference) {
                *last->good += tally.referenceGood;
                last->last = tally.referenceLast.Time();
            } else {
                found_.push_back({*code,
                                  station,
                                  std::nullopt,
                                  "shared",
                                  tally.reference,
                                  tally.referenceFirst.Time(),
                                  tally.referenceLast.Time(),
                                  tally.referenceGood,
                                  "shared",
                                  {}});
            }
            foundCodes_.insert(*code);
        }
    }
    for (const FoundLine& line : tally.found) {
        // An accepted line is good: it gets a count of 1 and an endedBy of shared, while other
        // kinds get neither.
        const bool good = line.kind == LogLineKind::Accepted;
        found_.push_back({line.code,
                          station,
                          std::nullopt,
                          KindWord(line.kind),
                          line.scan,
                          line.time,
                          line.time,
                          good ? std::optional<std::int64_t>(1) : std::nullopt,
                          good ? "shared" : "",
                          {}});
        foundCodes_.insert(line.code);
        found = true;
    }
    // The stretch is noted only when this call found something, so a later call joins its lines
    // only to a row found under the same stretch.
    if (found) {
        sharedStretch_ = stretch;
    }
}

// Stored days give day bars keyed at each day's start second, such as day 2 at 172800, even when
// the chart is hourly, since stored days hold no hours.
void FloorFigures::TakeDays(const StationDays& days) {
    const std::size_t station = stations_.size() - 1;
    JoinDays(days_[station], days);
    for (const auto& [day, totals] : days) {
        if (totals.first.text.empty()) {
            continue; // end lines alone: no bar, as a batch's hours give none
        }
        auto& slot = slots_[station][day * kSecondsPerDay];
        slot[0] += totals.good;
        slot[1] += totals.mismatch + totals.doubleRead;
    }
}

// Walks the whole codes, then the parts, in their given order, so each code not found appears
// once, at its first naming.
std::vector<std::u16string> FloorFigures::NotFound() const {
    std::vector<std::u16string> missing;
    std::set<std::u16string> named; // a recall list may name a code twice
    for (const auto* list : {&query_.find.codes, &query_.find.parts}) {
        for (const std::u16string& code : *list) {
            if (foundCodes_.count(code) == 0 && named.insert(code).second) {
                missing.push_back(code);
            }
        }
    }
    return missing;
}

// Leaves found_ empty, so a later call returns only the places found since. The found codes are
// kept, so NotFound still counts places already taken.
std::vector<FoundRow> FloorFigures::TakeFound() {
    return std::exchange(found_, {});
}

// Rows go station by station, and within a station by day number, since each station's days are a
// map.
std::vector<Row> FloorFigures::DayRows() const {
    std::vector<Row> rows;
    for (std::size_t station = 0; station < stations_.size(); ++station) {
        for (const auto& [day, totals] : days_[station]) {
            // A day's first and last are of its scans, or of its end lines
            // on a day it has none.
            const bool scanned = !totals.first.text.empty();
            rows.push_back({WordCell(stations_[station]), TextCell(totals.day),
                            CountCell(totals.batches), CountCell(totals.good),
                            CountCell(totals.mismatch), CountCell(totals.doubleRead),
                            TimeCell(scanned ? totals.first : totals.endFirst),
                            TimeCell(scanned ? totals.last : totals.endLast)});
        }
    }
    return rows;
}

std::vector<Row> FloorFigures::ReferenceRows() const {
    std::vector<Row> rows;
    for (const auto& [reference, stations] : references_) {
        for (const auto& [station, totals] : stations) {
            rows.push_back({TextCell(reference), WordCell(stations_[station]),
                            CountCell(totals.batches), CountCell(totals.good),
                            CountCell(totals.errors), TimeCell(totals.first),
                            TimeCell(totals.last)});
        }
    }
    return rows;
}

// The categories are every slot any station has, in time order. Each station gives two series,
// good then errors, with 0 for a slot it has no bar in, so every series lines up with the
// categories.
ChartData FloorFigures::Chart() const {
    ChartData chart;
    std::set<std::int64_t> slots;
    for (const auto& station : slots_) {
        for (const auto& [slot, counts] : station) {
            slots.insert(slot);
        }
    }
    for (const std::int64_t slot : slots) {
        // An hourly slot is named by its hour with ":00" after it, and a daily slot by its day.
        chart.categories.push_back(Utf16ToUtf8(Hourly() ? HourText(slot) + u":00" : DayText(slot)));
    }
    for (std::size_t station = 0; station < stations_.size(); ++station) {
        for (const auto& [index, word] : {std::pair{0, " good"}, std::pair{1, " errors"}}) {
            chart.series.push_back(stations_[station] + word);
            std::vector<std::int64_t> values;
            for (const std::int64_t slot : slots) {
                const auto found = slots_[station].find(slot);
                values.push_back(found == slots_[station].end() ? 0 : found->second[index]);
            }
            chart.values.push_back(std::move(values));
        }
    }
    return chart;
}

// The hourly title names the day of the period's start, which Hourly only allows when that start
// is set.
std::string FloorFigures::ChartTitle() const {
    return Hourly() ? "Good and errors per hour, " + Utf16ToUtf8(DayText(*query_.period.from))
                    : "Good and errors per day";
}
