// Encoding a station's lines and the rule's batches for the store.
#include "history/line_events.h"

#include "base/text.h"

namespace {

// A line's first byte: its kind, and what follows it.
constexpr std::uint8_t kKindBits = 0x07;
// The kind takes the low three bits and these flags the four above, so a head byte never exceeds
// 0x7F.
constexpr std::uint8_t kAdvance = 0x08;   // it went into a later batch: the step follows
constexpr std::uint8_t kScan = 0x10;      // its scan follows: not its batch's reference
constexpr std::uint8_t kPlainTime = 0x20; // its time is its seconds alone
constexpr std::uint8_t kReference = 0x40; // its batch's reference changed: it follows

// Codes 0 to 5 in the order KindOfCode lists them; Unreadable, and any kind the switch does not
// name, becomes 5.
std::uint8_t KindCode(LogLineKind kind) {
    switch (kind) {
    case LogLineKind::Accepted:
        return 0;
    case LogLineKind::Mismatch:
        return 1;
    case LogLineKind::DoubleRead:
        return 2;
    case LogLineKind::Reset:
        return 3;
    case LogLineKind::Exit:
        return 4;
    case LogLineKind::Unreadable:
        break;
    }
    return 5;
}

// Any code outside the table reads as Unreadable, including 6 and 7, which fit the three kind bits
// but are never written.
LogLineKind KindOfCode(std::uint8_t code) {
    constexpr LogLineKind kKinds[] = {LogLineKind::Accepted,   LogLineKind::Mismatch,
                                      LogLineKind::DoubleRead, LogLineKind::Reset,
                                      LogLineKind::Exit,       LogLineKind::Unreadable};
    return code < std::size(kKinds) ? kKinds[code] : LogLineKind::Unreadable;
}

// Fields carry no tags or lengths, so this order must stay exactly that of ReadBatch; adding a
// field means adding it at the same place in both.
void WriteBatch(BytesOut& out, const Batch& batch) {
    out.Number(batch.number);
    out.Number(batch.serial);
    out.Time(batch.started);
    out.Time(batch.ended);
    out.Number(static_cast<std::uint64_t>(batch.endedBy));
    out.Text(batch.reference);
    out.Signed(batch.good);
    out.Signed(batch.mismatch);
    out.Signed(batch.doubleRead);
    out.Signed(batch.goodCount);
    out.Signed(batch.errorCount);
    out.Time(batch.lastError.time);
    out.Text(batch.lastError.scan);
    out.Number(KindCode(batch.lastError.kind));
    WriteAt(out, batch.referenceAt);
    WriteAt(out, batch.lastErrorAt);
}

Batch ReadBatch(BytesIn& in) {
    Batch batch;
    batch.number = in.Number();
    batch.serial = in.Number();
    batch.started = in.Time();
    batch.ended = in.Time();
    // Taking the number modulo 4 means any value read, even a damaged one, becomes one of 0 to 3.
    batch.endedBy = static_cast<BatchEnd>(in.Number() % 4);
    batch.reference = in.Text();
    batch.good = in.Signed();
    batch.mismatch = in.Signed();
    batch.doubleRead = in.Signed();
    batch.goodCount = in.Signed();
    batch.errorCount = in.Signed();
    batch.lastError.time = in.Time();
    batch.lastError.scan = in.Text();
    batch.lastError.kind = KindOfCode(static_cast<std::uint8_t>(in.Number()));
    batch.referenceAt = ReadAt(in);
    batch.lastErrorAt = ReadAt(in);
    return batch;
}

// Must keep the field order of ReadShared.
void WriteShared(BytesOut& out, const SharedStretch& stretch) {
    out.Time(stretch.from);
    out.Time(stretch.to);
    out.Number(stretch.lines);
    out.Number(stretch.firstSerial);
    out.Number(stretch.lastSerial);
    WriteAt(out, stretch.at);
}

SharedStretch ReadShared(BytesIn& in) {
    SharedStretch stretch;
    stretch.from = in.Time();
    stretch.to = in.Time();
    stretch.lines = in.Number();
    stretch.firstSerial = in.Number();
    stretch.lastSerial = in.Number();
    stretch.at = ReadAt(in);
    return stretch;
}

// The open batch's Batch comes first, so ReadOpen reads it back with ReadBatch before the flags.
void WriteOpen(BytesOut& out, const OpenBatch& open) {
    WriteBatch(out, open.batch);
    out.Flag(open.hasLines);
    out.Time(open.begun);
    out.Flag(open.oneWindow);
    out.Flag(open.byRestart);
    out.Number(open.lines);
    out.Time(open.newest);
    WriteAt(out, open.firstAt);
}

OpenBatch ReadOpen(BytesIn& in) {
    OpenBatch open;
    open.batch = ReadBatch(in);
    open.hasLines = in.Flag();
    open.begun = in.Time();
    open.oneWindow = in.Flag();
    open.byRestart = in.Flag();
    open.lines = in.Number();
    open.newest = in.Time();
    open.firstAt = ReadAt(in);
    return open;
}

} // namespace

void WriteAt(BytesOut& out, LineAt at) {
    out.Number(at.file);
    out.Number(at.line);
}

// The file index is stored as a plain number and narrowed back to size_t.
LineAt ReadAt(BytesIn& in) {
    LineAt at;
    at.file = static_cast<std::size_t>(in.Number());
    at.line = in.Number();
    return at;
}

// Unreadable lines and lines that mark a file's start are dropped before anything is written, so a
// replay never sees them.
void LineEventWriter::Add(const LineRead& line, const TakenInto& batch) {
    const std::uint8_t kind = KindCode(line.kind);
    if (line.kind == LogLineKind::Unreadable || line.fileStart) {
        return;
    }
    // The first line of a chunk writes a base state: its serial, an empty reference and its
    // seconds, or 0 when it has none. Every later line is written as a change from that state.
    if (out_.bytes().empty()) { // a chunk reads on its own: where it starts
        chunk_ = {};
        chunk_.firstSerial = serial_ = batch.serial;
        out_.Number(serial_);
        reference_.clear();
        out_.Text(reference_);
        seconds_ = line.seconds.value_or(0);
        out_.Signed(seconds_);
    }
    chunk_.lastSerial = batch.serial;
    // A plain time is a signed step from the previous seconds; for example, 1000 then 1003 writes
    // 3, and the reader rebuilds the stamp text from the seconds.
    const bool plain = line.seconds && line.exists;
    const bool newReference = !SameUnits(batch.reference, reference_);
    // A scan equal to the batch's reference is left out, and the reader puts the reference back;
    // end kinds carry no scan.
    const bool scan = !IsEndKind(line.kind) && !SameUnits(line.scan, batch.reference);
    out_.bytes().push_back(static_cast<char>(kind | (batch.serial != serial_ ? kAdvance : 0) |
                                             (scan ? kScan : 0) | (plain ? kPlainTime : 0) |
                                             (newReference ? kReference : 0)));
    // For example, serial 7 followed by a line of serial 9 sets kAdvance and writes the step 2.
    if (batch.serial != serial_) {
        out_.Number(batch.serial - serial_);
        serial_ = batch.serial;
    }
    if (plain) {
        out_.Signed(*line.seconds - seconds_);
        seconds_ = *line.seconds;
    } else {
        out_.Time({std::u16string(line.stamp), line.seconds, line.exists});
        // A line without seconds keeps the previous base; the reader does the same, so later steps
        // stay in line.
        seconds_ = line.seconds.value_or(seconds_);
    }
    if (newReference) {
        reference_.assign(batch.reference);
        out_.Text(reference_);
    }
    if (scan) {
        out_.Text(line.scan);
    }
    // The chunk's time range and untimed mark come from every line kept in it.
    if (line.seconds) {
        chunk_.minSeconds = std::min(chunk_.minSeconds.value_or(*line.seconds), *line.seconds);
        chunk_.maxSeconds = std::max(chunk_.maxSeconds.value_or(*line.seconds), *line.seconds);
    } else {
        chunk_.untimed = true;
    }
}

// Resetting the output leaves it empty, so the next Add writes a fresh base state and the next
// chunk can be read on its own.
LineEventWriter::Chunk LineEventWriter::Take() {
    Chunk chunk = std::move(chunk_);
    chunk.events = std::move(out_.bytes());
    out_ = BytesOut();
    chunk_ = {};
    return chunk;
}

// Mirrors LineEventWriter::Add, rebuilding serial, reference, seconds and scan from the base state
// and the steps. The result is false when the bytes ran short or did not read.
bool ReadLineEvents(std::string_view events, const ReadLineTake& take) {
    if (events.empty()) {
        return true; // no line
    }
    BytesIn in(events);
    std::uint64_t serial = in.Number();
    std::u16string reference = in.Text();
    std::int64_t seconds = in.Signed();
    std::u16string scan;
    std::u16string stamp;
    while (in.Good() && !in.AtEnd()) {
        const std::uint8_t head = static_cast<std::uint8_t>(in.Number() & 0xFF);
        LineRead line;
        // Only the low three bits hold the kind, and the flags are tested separately.
        line.kind = KindOfCode(head & kKindBits);
        if (head & kAdvance) {
            serial += in.Number();
        }
        if (head & kPlainTime) {
            seconds += in.Signed();
            line.seconds = seconds;
            line.exists = true;
            stamp = SecondsStamp(seconds);
        } else {
            const LineTime time = in.Time();
            stamp = time.text;
            line.seconds = time.seconds;
            line.exists = time.exists;
            if (time.seconds) {
                seconds = *time.seconds;
            }
        }
        if (head & kReference) {
            reference = in.Text();
        }
        if (head & kScan) {
            scan = in.Text();
            line.scan = scan;
        } else if (!IsEndKind(line.kind)) {
            line.scan = reference;
        }
        line.stamp = stamp;
        // A line whose bytes ran out part way is not handed on, so take only ever sees lines read
        // whole.
        if (!in.Good()) {
            break;
        }
        take(line, TakenInto{serial, reference});
    }
    return in.Good();
}

// The leading flag tells ReadTold which of the two follows; when there is no batch, the event must
// hold a shared stretch, since it is dereferenced.
void WriteTold(BytesOut& out, const ToldEvent& told) {
    out.Flag(told.batch.has_value());
    if (told.batch) {
        WriteBatch(out, *told.batch);
    } else {
        WriteShared(out, *told.shared);
    }
}

ToldEvent ReadTold(BytesIn& in) {
    ToldEvent told;
    if (in.Flag()) {
        told.batch = ReadBatch(in);
    } else {
        told.shared = ReadShared(in);
    }
    return told;
}

// The open batch, then the held, shared and closed parts each behind a presence flag, then the
// totals; ReadRuleState reads them in this same order.
void WriteRuleState(BytesOut& out, const BatchRule::State& state) {
    WriteOpen(out, state.open);
    out.Flag(state.held.has_value());
    if (state.held) {
        WriteBatch(out, state.held->batch);
        out.Number(state.held->lines);
        WriteAt(out, state.held->firstAt);
    }
    out.Flag(state.shared.has_value());
    if (state.shared) {
        WriteShared(out, *state.shared);
    }
    out.Flag(state.closed.has_value());
    if (state.closed) {
        WriteOpen(out, *state.closed);
    }
    const StationTotals& t = state.totals;
    // Five unsigned totals, then three signed ones; the order of both lists must match
    // ReadRuleState.
    for (const std::uint64_t value :
         {t.batches, t.restarts, t.unreadable, t.sharedLines, t.sharedStretches}) {
        out.Number(value);
    }
    for (const std::int64_t value : {t.good, t.mismatch, t.doubleRead}) {
        out.Signed(value);
    }
    out.Number(state.serials);
    out.Flag(state.goodMayJump);
    out.Flag(state.errorMayJump);
    out.Text(state.ended);
}

// Reads the fields exactly in WriteRuleState's order; an optional part is filled only when its
// flag reads true.
BatchRule::State ReadRuleState(BytesIn& in) {
    BatchRule::State state;
    state.open = ReadOpen(in);
    if (in.Flag()) {
        BatchRule::Held held;
        held.batch = ReadBatch(in);
        held.lines = in.Number();
        held.firstAt = ReadAt(in);
        state.held = std::move(held);
    }
    if (in.Flag()) {
        state.shared = ReadShared(in);
    }
    if (in.Flag()) {
        state.closed = ReadOpen(in);
    }
    StationTotals& t = state.totals;
    for (std::uint64_t* value :
         {&t.batches, &t.restarts, &t.unreadable, &t.sharedLines, &t.sharedStretches}) {
        *value = in.Number();
    }
    for (std::int64_t* value : {&t.good, &t.mismatch, &t.doubleRead}) {
        *value = in.Signed();
    }
    state.serials = in.Number();
    state.goodMayJump = in.Flag();
    state.errorMayJump = in.Flag();
    state.ended = in.Text();
    return state;
}
