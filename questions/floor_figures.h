// What a floor's batches come to beside their rows: each station's totals
// by day and by time slot for the chart, the totals by reference across the
// floor, and the places where searched codes were found. Filled batch by
// batch as the stations are read; small whatever the logs (a station's days,
// the floor's references, the places found).
#pragma once

#include "batches/batch_rule.h"
#include "questions/code_search.h"
#include "questions/day_totals.h"
#include "questions/period_tally.h"
#include "questions/report_query.h"
#include "table/cells.h"
#include "table/workbook_chart.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct ReferenceTotals {
    std::int64_t batches = 0;
    std::int64_t good = 0;
    std::int64_t errors = 0;
    LineTime first, last;
};

// A place a code was found.
struct FoundRow {
    std::u16string code;
    std::string station;
    std::optional<std::uint64_t> batch; // none in a shared stretch
    std::string foundAs;                // reference, mismatch, double_read or shared
    std::u16string scan;
    LineTime first, last;
    std::optional<std::int64_t> good;
    std::string endedBy;
    std::u16string reference;
};

class FloorFigures {
  public:
    FloorFigures(const ReportQuery& query, const CodeSearch& search);

    // A station begins; its figures follow until the next.
    void BeginStation(const std::string& name);
    // The stations of `later`, read apart, after these.
    void Merge(FloorFigures&& later);
    // A batch told, numbered, with the tally of its lines inside the period.
    void TakeBatch(const Batch& batch, const Tally& tally);
    // A batch, or good lines, of the stretch from `stretch` (its first
    // serial) that more than one window wrote.
    void TakeShared(const Tally& tally, std::uint64_t stretch);
    // The days of batches read apart, in place of those batches: for the
    // totals by day and a chart by day, not by hour.
    void TakeDays(const StationDays& days);

    // The places found, in the order found, and those codes searched that
    // were found nowhere.
    const std::vector<FoundRow>& Found() const { return found_; }
    std::vector<std::u16string> NotFound() const;
    // Takes the places found so far, for a caller that writes them out.
    std::vector<FoundRow> TakeFound();

    // The tables' rows: each station's days, the floor's references.
    std::vector<Row> DayRows() const;
    std::vector<Row> ReferenceRows() const;
    // The chart's figures: good and errors of each station by day, or by
    // hour where the period is one day.
    ChartData Chart() const;
    // The title of that chart.
    std::string ChartTitle() const;

  private:
    bool Hourly() const;

    const ReportQuery& query_;
    const CodeSearch& search_;
    std::vector<std::string> stations_;
    std::vector<StationDays> days_; // by station
    // Good and errors by station, by slot (a day or an hour, in seconds from
    // the scale's start).
    std::vector<std::map<std::int64_t, std::array<std::int64_t, 2>>> slots_;
    std::map<std::u16string, std::map<std::size_t, ReferenceTotals>> references_;
    std::vector<FoundRow> found_;
    std::uint64_t sharedStretch_ = 0; // the stretch the newest place found is in, 0: none
    std::set<std::u16string> foundCodes_;
};
