// Where the questions take a station's batches and lines from: its files,
// read through the rule now, or a store that keeps what the rule made of
// them. Either hands them on the same way (BatchOutput and LineSink, in
// the rule's order), so an answer is the same from both.
#pragma once

#include "batches/station_batches.h"
#include "questions/code_search.h"
#include "questions/period.h"

// What a run asks of a station, so that a source that keeps its lines may
// leave out those that cannot change the answer.
struct StationAsk {
    LineSeconds seconds = LineSeconds::Read;
    // Only lines inside this period count: a line outside it may be left out.
    const Period* period = nullptr;
    // Only the batches where one of these codes was scanned count (the
    // places found): the others, their lines and their batches, may be left out.
    const CodeSearch* onlyFound = nullptr;
};

class StationSource {
  public:
    virtual ~StationSource() = default;
    // Reads `station` through the rule: each batch and shared stretch to
    // `out` as it ends, each line to `lines` if given.
    virtual StationRead Read(const Station& station, const BatchOutput& out, const LineSink& lines,
                             const StationAsk& ask) = 0;
};

// A station's files, read now.
class FileSource : public StationSource {
  public:
    StationRead Read(const Station& station, const BatchOutput& out, const LineSink& lines,
                     const StationAsk& ask) override {
        return ReadStationBatches(station, out, lines, ask.seconds);
    }
};
