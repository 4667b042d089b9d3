// Where the questions take a station's batches and lines from: its files,
// read through the rule now, or a store that keeps what the rule made of
// them. Either hands them on the same way (BatchOutput and LineSink, in
// the rule's order), so an answer is the same from both.
#pragma once

#include "batches/station_batches.h"
#include "questions/code_search.h"
#include "questions/day_totals.h"
#include "questions/period.h"
#include "questions/period_tally.h"

#include <functional>

// What a run asks of a station, so that a source that keeps its lines may
// leave out those that cannot change the answer.
struct StationAsk {
    LineSeconds seconds = LineSeconds::Read;
    // Only lines inside this period count: a line outside it may be left out.
    const Period* period = nullptr;
    // Only the batches where one of these codes was scanned count (the
    // places found): the others, their lines and their batches, may be left out.
    const CodeSearch* onlyFound = nullptr;
    // Of the batches, only their days count (the totals by day, no code
    // searched, no chart by hour): a source may hand those of the batches it
    // keeps, of whole days of the period, and tell only the rest.
    bool daysOnly = false;
};

// What a source that keeps its batches tallied hands on in place of their
// lines. A tally is of every line of one batch (or of one batch of a
// stretch), each line a search could find kept (PeriodTally's
// everyCandidate), handed just before its batch or stretch is told, and only
// where each of those lines is inside the period. Days are handed before
// any batch is told, only where daysOnly asks for them.
struct KeptOutput {
    std::function<void(Tally whole)> tally;
    std::function<void(const StationDays& days)> days;
};

class StationSource {
  public:
    virtual ~StationSource() = default;
    // Reads `station` through the rule: each batch and shared stretch to
    // `out` as it ends, each line to `lines` if given, or what is kept of
    // them to `kept`.
    virtual StationRead Read(const Station& station, const BatchOutput& out, const LineSink& lines,
                             const StationAsk& ask, const KeptOutput& kept) = 0;
};

// A station's files, read now.
class FileSource : public StationSource {
  public:
    StationRead Read(const Station& station, const BatchOutput& out, const LineSink& lines,
                     const StationAsk& ask, const KeptOutput&) override {
        return ReadStationBatches(station, out, lines, ask.seconds);
    }
};
