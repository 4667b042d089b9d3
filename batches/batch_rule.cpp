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
    open_ = OpenBatch{};
    open_.batch.serial = ++serials_;
    goodMayJump_ = errorMayJump_ = false;
}

void BatchRule::MarkFileStart() {
    goodMayJump_ = errorMayJump_ = true;
}

TakenInto BatchRule::Take(const LineRead& line, LineAt at, const BatchOutput& out) {
    if (line.fileStart) {
        MarkFileStart();
        return {open_.batch.serial, open_.batch.reference};
    }
    if (line.kind == LogLineKind::Unreadable) {
        ++totals_.unreadable;
        return {open_.batch.serial, open_.batch.reference};
    }
    switch (EdgeOf(line)) {
    case BatchEdge::Ends: {
        ++open_.lines;
        SetTime(open_.newest, line);
        const bool exit = line.kind == LogLineKind::Exit;
        ended_ = open_.batch.reference; // the batch it ends moves on
        const std::uint64_t serial = open_.batch.serial;
        End(exit ? BatchEnd::Exit : BatchEnd::Reset, open_.newest, out);
        open_.begun = TimeOf(line);
        return {serial, ended_};
    }
    case BatchEdge::Begins:
        if (open_.hasLines) { // a restart: the program stopped without an end line
            End(BatchEnd::Restart, {}, out);
            open_.byRestart = true;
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
    return {open_.batch.serial, open_.batch.reference};
}

void BatchRule::Begin(const LineRead& line, LineAt at) {
    ++open_.lines;
    SetTime(open_.newest, line);
    if (!open_.hasLines) {
        open_.hasLines = true;
        open_.batch.started = open_.newest;
        open_.firstAt = at;
    }
}

// A count that follows, or that jumps ahead where lines may be missing; a
// good line of the batch's reference.
void BatchRule::TakeGood(const LineRead& line, LineAt at) {
    Batch& batch = open_.batch;
    if (line.count == 1) { // the batch begins here: nothing of it is missing
        goodMayJump_ = errorMayJump_ = false;
    }
    const std::int64_t next = batch.goodCount + 1;
    const bool follows = line.count == next || (goodMayJump_ && line.count > next);
    if (!follows || (batch.good > 0 && !SameUnits(line.scan, batch.reference))) {
        Conflict();
    }
    if (batch.good++ == 0) {
        batch.reference = std::u16string(line.scan);
        batch.referenceAt = at;
    }
    batch.goodCount = line.count;
    goodMayJump_ = false;
}

// An error count that follows, after the batch's first good line unless
// that may be missing.
void BatchRule::TakeError(const LineRead& line, LineAt at) {
    Batch& batch = open_.batch;
    const std::int64_t next = batch.errorCount + 1;
    const bool follows = line.count == next || (errorMayJump_ && line.count > next);
    if (!follows || (batch.good == 0 && !goodMayJump_)) {
        Conflict();
    }
    ++(line.kind == LogLineKind::Mismatch ? batch.mismatch : batch.doubleRead);
    batch.errorCount = line.count;
    SetTime(batch.lastError.time, line);
    batch.lastError.scan.assign(line.scan);
    batch.lastError.kind = line.kind;
    batch.lastErrorAt = at;
    errorMayJump_ = false;
}

// The open batch cannot come from one window: it, and the batch just before
// it, belong to a shared stretch. What ended that one, an end line or a
// restart, may as well be the other window's.
void BatchRule::Conflict() {
    if (!open_.oneWindow) {
        return;
    }
    open_.oneWindow = false;
    if (!shared_) {
        shared_ = SharedStretch{};
        shared_->firstSerial = open_.batch.serial;
        shared_->from = open_.batch.started;
        shared_->at = open_.firstAt;
        if (held_) {
            shared_->from = held_->batch.started;
            shared_->at = held_->firstAt;
            shared_->firstSerial = held_->batch.serial;
        }
        ++totals_.sharedStretches;
    }
    if (held_) {
        shared_->lines += held_->lines;
        held_.reset();
    }
}

void BatchRule::End(BatchEnd end, const LineTime& endTime, const BatchOutput& out) {
    if (end == BatchEnd::Exit) {
        closed_ = open_;
    }
    Batch& batch = open_.batch;
    if (open_.oneWindow) {
        batch.endedBy = end;
        batch.ended = endTime;
        if (!open_.hasLines) {
            batch.started = endTime; // a batch with no scan lines
        }
        FlushHeld(out); // the batch after it ended as one window's
        held_ = Held{std::move(batch), open_.lines, open_.firstAt};
    } else {
        shared_->lines += open_.lines;
        shared_->to = open_.newest;
        shared_->lastSerial = batch.serial;
    }
    NewBatch();
}

void BatchRule::Emit(Batch& batch, const BatchOutput& out) {
    batch.number = ++totals_.batches;
    totals_.good += batch.good;
    totals_.mismatch += batch.mismatch;
    totals_.doubleRead += batch.doubleRead;
    totals_.restarts += batch.endedBy == BatchEnd::Restart ? 1 : 0;
    if (out.batch) {
        out.batch(batch);
    }
}

void BatchRule::FlushShared(const BatchOutput& out) {
    if (!shared_) {
        return;
    }
    totals_.sharedLines += shared_->lines;
    if (out.shared) {
        out.shared(*shared_);
    }
    shared_.reset();
}

void BatchRule::FlushHeld(const BatchOutput& out) {
    if (!held_) {
        return;
    }
    FlushShared(out); // older than the held batch
    Emit(held_->batch, out);
    held_.reset();
}

void BatchRule::Finish(const BatchOutput& out) {
    if (open_.hasLines) {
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
