// What a station's lines inside the period come to, batch by batch. The
// batch rule tells a batch only once the batch after it is known, so the
// lines of the batches under way are tallied by their serial until their
// batch is told, or taken into a shared stretch. A few tallies are held at
// a time, whatever the log.
#pragma once

#include "batches/batch_rule.h"
#include "table/report_query.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// A line's stamp held by value while its batch is tallied, without an
// allocation for each line.
class StampCopy {
  public:
    void Set(std::u16string_view stamp);
    bool Empty() const { return size_ == 0; }
    std::u16string_view Text() const { return {text_.data(), size_}; }
    // As a time of the tables: its text, whose seconds a workbook reads.
    LineTime Time() const { return {std::u16string(Text()), std::nullopt, false}; }

  private:
    std::array<char16_t, kTimestampLength> text_{};
    std::uint8_t size_ = 0;
};

// A time slot's lines: a day ("2024/01/02") or an hour ("2024/01/02 10").
struct SlotCount {
    std::u16string slot;
    std::int64_t good = 0;
    std::int64_t mismatch = 0;
    std::int64_t doubleRead = 0;
    StampCopy first, last;
};

// A line of a code that a search found, waiting for its batch to be told.
struct FoundLine {
    std::u16string code; // as searched: a whole scan, or the text within one
    std::u16string scan;
    LineTime time;
    LogLineKind kind = LogLineKind::Accepted;
};

struct Tally {
    std::uint64_t serial = 0;
    bool any = false; // a line of the batch is inside the period
    std::int64_t good = 0;
    std::int64_t mismatch = 0;
    std::int64_t doubleRead = 0;
    StampCopy first, last; // of its scan lines inside
    // Its good lines of the scan of its first one, which one window's batch
    // holds alone: the batch's reference.
    std::u16string firstScan;
    bool firstScanSeen = false;
    StampCopy firstScanFirst, firstScanLast;
    std::int64_t firstScanGood = 0;
    std::vector<SlotCount> hours; // with totals
    std::vector<FoundLine> found; // error lines, and good lines of another scan, that were searched
};

// The codes a run searches for: whole scans among thousands, and text
// within a scan.
class CodeSearch {
  public:
    explicit CodeSearch(const FindQuery& find);
    bool Any() const { return !codes_.empty() || !parts_.empty(); }
    // The code `scan` is found as: none when it is none searched.
    const std::u16string* Found(std::u16string_view scan) const;

  private:
    std::vector<std::u16string> codes_; // sorted
    std::vector<std::u16string> parts_;
};

class PeriodTally {
  public:
    // `hours`: tally the lines of each hour, for the totals.
    PeriodTally(const ReportQuery& query, bool hours);

    // Takes a line the rule put into the batch of `serial`.
    void TakeLine(const LineRead& line, std::uint64_t serial);
    // The tally of the batch or the stretch's batch of `serial`, taken out;
    // empty for a serial no line of which was taken.
    Tally Take(std::uint64_t serial);

  private:
    Tally& Of(std::uint64_t serial);

    const ReportQuery& query_;
    CodeSearch search_;
    bool hours_;
    std::deque<Tally> tallies_; // by serial, oldest first
};
