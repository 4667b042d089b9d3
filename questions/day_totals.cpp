// Adding a batch's hours to its days, and joining days read apart.
#include "questions/day_totals.h"

#include "base/civil_time.h"
#include "questions/period_tally.h"

#include <set>

namespace {

// Widens first and last to take in from and to, comparing the times' text. An empty first or last
// counts as unset and takes the new time, and an empty `from` never lowers the first.
void Widen(LineTime& first, LineTime& last, const LineTime& from, const LineTime& to) {
    if (first.text.empty() || (!from.text.empty() && from.text < first.text)) {
        first = from;
    }
    if (last.text.empty() || to.text > last.text) {
        last = to;
    }
}

} // namespace

// `counted` holds the days this batch has already counted in, so a batch with hours 10 and 11 of
// one day adds 1 to that day's batches, not 2. An hour without a scan still counts the batch in
// its day, but it only widens the end-line times and adds no counts.
void AddBatchDays(StationDays& days, const Tally& tally) {
    std::set<std::int64_t> counted;
    for (const SlotCount& hour : tally.hours) {
        const std::int64_t seconds = hour.hour * kSecondsPerHour;
        const std::int64_t day = FloorDivide(seconds, kSecondsPerDay);
        DayTotals& totals = days[day];
        if (totals.day.empty()) {
            totals.day = DayText(seconds);
        }
        if (counted.insert(day).second) {
            ++totals.batches;
        }
        if (!hour.scanned) {
            Widen(totals.endFirst, totals.endLast, hour.first.Time(), hour.last.Time());
            continue;
        }
        Widen(totals.first, totals.last, hour.first.Time(), hour.last.Time());
        totals.good += hour.good;
        totals.mismatch += hour.mismatch;
        totals.doubleRead += hour.doubleRead;
    }
}

// Counts simply add. First and last widen only from the side the other totals have, so a day made
// of end lines alone leaves the scan times unset.
void JoinDays(StationDays& days, const StationDays& more) {
    for (const auto& [day, add] : more) {
        DayTotals& totals = days[day];
        if (totals.day.empty()) {
            totals.day = add.day;
        }
        totals.batches += add.batches;
        totals.good += add.good;
        totals.mismatch += add.mismatch;
        totals.doubleRead += add.doubleRead;
        if (!add.first.text.empty()) {
            Widen(totals.first, totals.last, add.first, add.last);
        }
        if (!add.endFirst.text.empty()) {
            Widen(totals.endFirst, totals.endLast, add.endFirst, add.endLast);
        }
    }
}
