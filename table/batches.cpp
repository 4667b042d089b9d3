// A station's lines, oldest first, grouped into batches as they stream by.
#include "table/batches.h"

namespace {

void Emit(BatchGrouper& grouper, BatchEnd end, std::u16string_view endStamp,
          const BatchSink& sink) {
    Batch& batch = grouper.current;
    batch.number = ++grouper.totals.batches;
    batch.endedBy = end;
    batch.ended = std::u16string(endStamp);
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
    batch = Batch{};
    grouper.hasLines = false;
}

// Counters that begin again at 1 in a batch that has counted already.
bool IsRestart(const BatchGrouper& grouper, const LogLine& line) {
    const Batch& batch = grouper.current;
    if (!grouper.hasLines || line.count != 1) {
        return false;
    }
    return line.kind == LogLineKind::Accepted ? batch.good > 0
                                              : batch.mismatch + batch.doubleRead > 0;
}

void CountScan(BatchGrouper& grouper, const LogLine& line, LineAt at) {
    Batch& batch = grouper.current;
    if (!grouper.hasLines) {
        batch.started = std::u16string(line.stamp);
        grouper.hasLines = true;
    }
    switch (line.kind) {
    case LogLineKind::Accepted:
        if (batch.good++ == 0) {
            batch.reference = std::u16string(line.scan);
            batch.referenceAt = at;
        }
        break;
    case LogLineKind::Mismatch:
        ++batch.mismatch;
        break;
    default:
        ++batch.doubleRead;
        break;
    }
}

} // namespace

void FeedLine(BatchGrouper& grouper, const LogLine& line, LineAt at, const BatchSink& sink) {
    switch (line.kind) {
    case LogLineKind::Unreadable:
        ++grouper.totals.unreadable;
        return;
    case LogLineKind::Reset:
        Emit(grouper, BatchEnd::Reset, line.stamp, sink);
        return;
    case LogLineKind::Exit:
        Emit(grouper, BatchEnd::Exit, line.stamp, sink);
        return;
    default:
        if (IsRestart(grouper, line)) {
            Emit(grouper, BatchEnd::Restart, u"", sink);
        }
        CountScan(grouper, line, at);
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
