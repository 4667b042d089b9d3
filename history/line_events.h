// A station's lines as the store keeps them for the questions: each line as
// the rule took it (its kind, the batch it went into, its time, and its scan
// only where that is not its batch's reference), a few bytes each; and each
// batch and shared stretch as the rule told it. Read back, they are handed to
// the questions as a read of the station's files hands them (LineSink and
// BatchOutput), so every answer from the store is the answer from the logs.
#pragma once

#include "batches/batch_rule.h"
#include "history/history_bytes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Writes lines, in the order the rule took them, into chunks of events.
class LineEventWriter {
  public:
    // A line the rule put into `batch`; unreadable lines are not kept.
    void Add(const LineRead& line, const TakenInto& batch);
    bool Empty() const { return out_.bytes().empty(); }
    std::size_t Size() const { return out_.bytes().size(); }

    // The chunk so far, and where it starts and ends, then a new chunk.
    struct Chunk {
        std::string events;
        std::uint64_t firstSerial = 0;
        std::uint64_t lastSerial = 0;
        std::optional<std::int64_t> minSeconds, maxSeconds; // of its lines with a time
        bool untimed = false;                               // it holds a line without a time
    };
    Chunk Take();

  private:
    BytesOut out_;
    Chunk chunk_;
    std::uint64_t serial_ = 0;    // of the last line written
    bool referenceKnown_ = false; // its batch's reference was written
    std::u16string reference_;    // and is this
    std::int64_t seconds_ = 0;    // of the last line with a time
};

// Reads a chunk's lines back; each goes to `take` as the rule handed it on.
using ReadLineTake = std::function<void(const LineRead& line, const TakenInto& batch)>;
bool ReadLineEvents(std::string_view events, const ReadLineTake& take);

// What the rule told, in order: a batch or a shared stretch.
struct ToldEvent {
    std::optional<Batch> batch;
    std::optional<SharedStretch> shared;
    std::uint64_t FirstSerial() const { return batch ? batch->serial : shared->firstSerial; }
    std::uint64_t LastSerial() const { return batch ? batch->serial : shared->lastSerial; }
};
void WriteTold(BytesOut& out, const ToldEvent& told);
ToldEvent ReadTold(BytesIn& in);

// Where a line is, in a record.
void WriteAt(BytesOut& out, LineAt at);
LineAt ReadAt(BytesIn& in);

// The rule's state, kept to go on later where it stopped.
void WriteRuleState(BytesOut& out, const BatchRule::State& state);
BatchRule::State ReadRuleState(BytesIn& in);
