// What a station's lines inside the period come to, batch by batch. The
// batch rule tells a batch only once the batch after it is known, so the
// lines of the batches under way are tallied by the batch the rule put them
// in until their batch is told, or taken into a shared stretch. A few
// tallies are held at a time, whatever the log.
#pragma once

#include "batches/batch_rule.h"
#include "questions/code_search.h"
#include "questions/period.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

// A line's time held by value while its batch is tallied, without an
// allocation for each line.
class StampCopy {
  public:
    void Set(const LineRead& line);
    void Set(const LineTime& time);
    bool Empty() const { return size_ == 0; }
    std::u16string_view Text() const { return {text_.data(), size_}; }
    // As a time of the tables: its text, and its seconds as the line had them.
    LineTime Time() const { return {std::u16string(Text()), seconds_, exists_}; }

  private:
    std::array<char16_t, kTimestampLength> text_{};
    std::uint8_t size_ = 0;
    std::optional<std::int64_t> seconds_;
    bool exists_ = false;
};

// An hour's lines of a batch. An hour whose only line is the batch's end
// line has no scans, and its first and last are that line's.
struct SlotCount {
    std::int64_t hour = 0; // since the scale's start
    std::int64_t good = 0;
    std::int64_t mismatch = 0;
    std::int64_t doubleRead = 0;
    bool scanned = false; // a good or an error line is in it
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
    // Its good lines of its reference, as the rule knew it: in a shared
    // stretch, where good lines of other scans are found apart.
    std::u16string reference;
    StampCopy referenceFirst, referenceLast;
    std::int64_t referenceGood = 0;
    std::vector<SlotCount> hours; // with totals
    std::vector<FoundLine> found; // error lines, and good lines of another scan, that were searched
    // The times of the lines tallied, end lines too: whether a period holds
    // them all.
    std::optional<std::int64_t> earliest, latest;
    bool untimed = false;
};

class PeriodTally {
  public:
    // `hours`: tally the lines of each hour, for the totals. `everyCandidate`:
    // keep every line a search could find, each as its own scan, for a store
    // that searches later (Searched).
    PeriodTally(const Period& period, const CodeSearch& search, bool hours,
                bool everyCandidate = false);

    // Takes a line the rule put into `batch`.
    void TakeLine(const LineRead& line, const TakenInto& batch);
    // The tally of the batch or the stretch's batch of `serial`, taken out;
    // empty for a serial no line of which was taken.
    Tally Take(std::uint64_t serial);
    // The tallies of batches not yet taken, oldest first; and those put back,
    // for a tally that goes on later where this one stopped.
    const std::deque<Tally>& Open() const { return tallies_; }
    void Reopen(std::deque<Tally> tallies) { tallies_ = std::move(tallies); }

  private:
    Tally& Of(std::uint64_t serial);
    void CountInHour(Tally& tally, const LineRead& line);

    const Period& period_;
    const CodeSearch& search_;
    bool hours_;
    bool everyCandidate_;
    std::deque<Tally> tallies_; // by serial, oldest first
};

// A tally that kept every candidate, as a tally of `search` makes it: the
// lines the search finds, each as the code it is found as.
Tally Searched(Tally tally, const CodeSearch& search);
