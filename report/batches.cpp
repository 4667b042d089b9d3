/*
 * Groups a station's log lines into batches. FeedLine counts each scan line into the batch held in
 * the BatchGrouper. It closes that batch through Emit on a reset or exit line, or when a counter
 * begins again at 1. FinishStation closes a batch that is still open when the lines run out. Emit
 * numbers the batch, adds its counts to the grouper's totals, hands it to the sink and clears it,
 * so the grouper is reused across batches and its totals grow across them.
 */
#include "report/batches.h"

namespace {

void Emit(BatchGrouper& grouper, BatchEnd end, std::u16string_view endStamp,
          const BatchSink& sink) {
    Batch& batch = grouper.current;
    batch.number = ++grouper.totals.batches;
    batch.endedBy = end;
    batch.ended = std::u16string(endStamp);
    // A reset or exit with no scan lines before it still emits a batch; its start is then taken
    // from its end stamp.
    if (!grouper.hasLines) {
        batch.started = batch.ended; // a batch with no scan lines
    }
    grouper.totals.good += batch.good;
    grouper.totals.mismatch += batch.mismatch;
    grouper.totals.doubleRead += batch.doubleRead;
    if (end == BatchEnd::Restart) {
        ++grouper.totals.restarts;
    }
    sink(batch);
    // Cleared only after the sink has seen it, so the next scan line opens a batch with zero
    // counts and sets its start afresh.
    batch = Batch{};
    grouper.hasLines = false;
}

// Counters that begin again at 1 in a batch that has counted already.
bool IsRestart(const BatchGrouper& grouper, const LogLine& line) {
    const Batch& batch = grouper.current;
    if (!grouper.hasLines || line.count != 1) {
        return false;
    }
    // An accepted line counted 1 restarts a batch that already has good lines; a mismatch or
    // double read counted 1 restarts one that already has any error line.
    return line.kind == LineKind::Accepted ? batch.good > 0 : batch.mismatch + batch.doubleRead > 0;
}

void CountScan(BatchGrouper& grouper, const LogLine& line, std::uint64_t lineNumber) {
    Batch& batch = grouper.current;
    if (!grouper.hasLines) {
        batch.started = std::u16string(line.stamp);
        grouper.hasLines = true;
    }
    switch (line.kind) {
    case LineKind::Accepted:
        // Post-increment compares the old count, so only the batch's first accepted line becomes
        // its reference.
        if (batch.good++ == 0) {
            batch.reference = std::u16string(line.scan);
            batch.referenceLine = lineNumber;
        }
        break;
    case LineKind::Mismatch:
        ++batch.mismatch;
        break;
    default:
        ++batch.doubleRead;
        break;
    }
}

} // namespace

void FeedLine(BatchGrouper& grouper, const LogLine& line, std::uint64_t lineNumber,
              const BatchSink& sink) {
    switch (line.kind) {
    case LineKind::Unreadable:
        ++grouper.totals.unreadable;
        return;
    case LineKind::Reset:
        Emit(grouper, BatchEnd::Reset, line.stamp, sink);
        return;
    case LineKind::Exit:
        Emit(grouper, BatchEnd::Exit, line.stamp, sink);
        return;
    default:
        if (IsRestart(grouper, line)) {
            // A counter restart has no closing line, so the batch ends with an empty stamp, and
            // the restarting line then opens the next batch.
            Emit(grouper, BatchEnd::Restart, u"", sink);
        }
        CountScan(grouper, line, lineNumber);
        return;
    }
}

void FinishStation(BatchGrouper& grouper, const BatchSink& sink) {
    if (grouper.hasLines) {
        Emit(grouper, BatchEnd::Open, u"", sink);
    }
}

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
