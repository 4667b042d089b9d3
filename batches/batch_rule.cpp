// The batch rule, oldest first, and the search for the current batch,
// newest first.
#include "batches/batch_rule.h"

#include "base/text.h"

#include <utility>

const char* BatchEndName(BatchEnd end) {
    switch (end) {
    case BatchEnd::Reset:
        return "reset";
    case BatchEnd::Exit:
        return "exit";
    case BatchEnd::Restart:
        return "restart";
    case BatchEnd::Open:
        return "open";
    }
    return "";
}

BatchEdge EdgeOf(const LineRead& line) {
    if (line.fileStart) {
        return BatchEdge::Within;
    }
    switch (line.kind) {
    case LogLineKind::Reset:
    case LogLineKind::Exit:
        return BatchEdge::Ends;
    case LogLineKind::Accepted:
        return line.count == 1 ? BatchEdge::Begins : BatchEdge::Within;
    default:
        return BatchEdge::Within;
    }
}

namespace {

// A line's time into `time`, in the room it has: a batch takes the time of
// each of its lines in turn.
void SetTime(LineTime& time, const LineRead& line) {
    SetStampText(time.text, line.stamp);
    time.seconds = line.seconds;
    time.exists = line.exists;
}

} // namespace

BatchRule::BatchRule() {
    NewBatch();
    MarkFileStart(); // whatever came before the oldest file is not there
}

void BatchRule::NewBatch() {
    s_.open = OpenBatch{};
    s_.open.batch.serial = ++s_.serials;
    s_.goodMayJump = s_.errorMayJump = false;
}

void BatchRule::MarkFileStart() {
    s_.goodMayJump = s_.errorMayJump = true;
}

TakenInto BatchRule::Take(const LineRead& line, LineAt at, const BatchOutput& out) {
    if (line.fileStart) {
        MarkFileStart();
        return {s_.open.batch.serial, s_.open.batch.reference};
    }
    if (line.kind == LogLineKind::Unreadable) {
        ++s_.totals.unreadable;
        return {s_.open.batch.serial, s_.open.batch.reference};
    }
    switch (EdgeOf(line)) {
    case BatchEdge::Ends: {
        ++s_.open.lines;
        SetTime(s_.open.newest, line);
        const bool exit = line.kind == LogLineKind::Exit;
        s_.ended = s_.open.batch.reference; // the batch it ends moves on
        const std::uint64_t serial = s_.open.batch.serial;
        End(exit ? BatchEnd::Exit : BatchEnd::Reset, s_.open.newest, out);
        s_.open.begun = TimeOf(line);
        return {serial, s_.ended};
    }
    case BatchEdge::Begins:
        if (s_.open.hasLines) { // a restart: the program stopped without an end line
            End(BatchEnd::Restart, {}, out);
            s_.open.byRestart = true;
        }
        break;
    case BatchEdge::Within:
        break;
    }
    Begin(line, at);
    if (line.kind == LogLineKind::Accepted) {
        TakeGood(line, at);
    } else {
        TakeError(line, at);
    }
    return {s_.open.batch.serial, s_.open.batch.reference};
}

void BatchRule::Begin(const LineRead& line, LineAt at) {
    ++s_.open.lines;
    SetTime(s_.open.newest, line);
    if (!s_.open.hasLines) {
        s_.open.hasLines = true;
        s_.open.batch.started = s_.open.newest;
        s_.open.firstAt = at;
    }
}

// A count that follows, or that jumps ahead where lines may be missing; a
// good line of the batch's reference.
void BatchRule::TakeGood(const LineRead& line, LineAt at) {
    Batch& batch = s_.open.batch;
    if (line.count == 1) { // the batch begins here: nothing of it is missing
        s_.goodMayJump = s_.errorMayJump = false;
    }
    const std::int64_t next = batch.goodCount + 1;
    const bool follows = line.count == next || (s_.goodMayJump && line.count > next);
    if (!follows || (batch.good > 0 && !SameUnits(line.scan, batch.reference))) {
        Conflict();
    }
    if (batch.good++ == 0) {
        batch.reference = std::u16string(line.scan);
        batch.referenceAt = at;
    }
    batch.goodCount = line.count;
    s_.goodMayJump = false;
}

// An error count that follows, after the batch's first good line unless
// that may be missing.
void BatchRule::TakeError(const LineRead& line, LineAt at) {
    Batch& batch = s_.open.batch;
    const std::int64_t next = batch.errorCount + 1;
    const bool follows = line.count == next || (s_.errorMayJump && line.count > next);
    if (!follows || (batch.good == 0 && !s_.goodMayJump)) {
        Conflict();
    }
    ++(line.kind == LogLineKind::Mismatch ? batch.mismatch : batch.doubleRead);
    batch.errorCount = line.count;
    SetTime(batch.lastError.time, line);
    batch.lastError.scan.assign(line.scan);
    batch.lastError.kind = line.kind;
    batch.lastErrorAt = at;
    s_.errorMayJump = false;
}

// The open batch cannot come from one window: it, and the batch just before
// it, belong to a shared stretch. What ended that one, an end line or a
// restart, may as well be the other window's.
void BatchRule::Conflict() {
    if (!s_.open.oneWindow) {
        return;
    }
    s_.open.oneWindow = false;
    if (!s_.shared) {
        s_.shared = SharedStretch{};
        s_.shared->firstSerial = s_.open.batch.serial;
        s_.shared->from = s_.open.batch.started;
        s_.shared->at = s_.open.firstAt;
        if (s_.held) {
            s_.shared->from = s_.held->batch.started;
            s_.shared->at = s_.held->firstAt;
            s_.shared->firstSerial = s_.held->batch.serial;
        }
        ++s_.totals.sharedStretches;
    }
    if (s_.held) {
        s_.shared->lines += s_.held->lines;
        s_.held.reset();
    }
}

void BatchRule::End(BatchEnd end, const LineTime& endTime, const BatchOutput& out) {
    if (end == BatchEnd::Exit) {
        s_.closed = s_.open;
    }
    Batch& batch = s_.open.batch;
    if (s_.open.oneWindow) {
        batch.endedBy = end;
        batch.ended = endTime;
        if (!s_.open.hasLines) {
            batch.started = endTime; // a batch with no scan lines
        }
        FlushHeld(out); // the batch after it ended as one window's
        s_.held = Held{std::move(batch), s_.open.lines, s_.open.firstAt};
    } else {
        s_.shared->lines += s_.open.lines;
        s_.shared->to = s_.open.newest;
        s_.shared->lastSerial = batch.serial;
    }
    NewBatch();
}

void BatchRule::Emit(Batch& batch, const BatchOutput& out) {
    batch.number = ++s_.totals.batches;
    s_.totals.good += batch.good;
    s_.totals.mismatch += batch.mismatch;
    s_.totals.doubleRead += batch.doubleRead;
    s_.totals.restarts += batch.endedBy == BatchEnd::Restart ? 1 : 0;
    if (out.batch) {
        out.batch(batch);
    }
}

void BatchRule::FlushShared(const BatchOutput& out) {
    if (!s_.shared) {
        return;
    }
    s_.totals.sharedLines += s_.shared->lines;
    if (out.shared) {
        out.shared(*s_.shared);
    }
    s_.shared.reset();
}

void BatchRule::FlushHeld(const BatchOutput& out) {
    if (!s_.held) {
        return;
    }
    FlushShared(out); // older than the held batch
    Emit(s_.held->batch, out);
    s_.held.reset();
}

void BatchRule::Finish(const BatchOutput& out) {
    if (s_.open.hasLines) {
        End(BatchEnd::Open, {}, out);
    }
    FlushShared(out);
    FlushHeld(out);
}

void NewestBatchSearch::TakeNewer(const LineRead& line) {
    if (found_ || line.fileStart || line.kind == LogLineKind::Unreadable) {
        return;
    }
    const bool newest = !std::exchange(any_, true);
    switch (EdgeOf(line)) {
    case BatchEdge::Ends:
        // A newest exit line ended the current batch: read on. Any other end
        // line ended the batch before the current one.
        found_ = !(newest && line.kind == LogLineKind::Exit);
        return;
    case BatchEdge::Begins:
        found_ = true;
        return;
    case BatchEdge::Within:
        return;
    }
}
