// The verdict of a scan against the batch's reference, and Reset.
#include "scan/scan_batch.h"

#include "base/text.h"
#include "eventlog/event_log.h"

#include <optional>
#include <string>

Verdict DecideVerdict(std::u16string_view scan, std::u16string_view reference,
                      std::int32_t goodCount) {
    if (goodCount == 0 || scan == reference) {
        return Verdict::Accepted;
    }
    const std::size_t length = reference.size();
    if (scan.size() <= length) {
        return Verdict::Mismatch;
    }
    // Longer than the reference: the reference read twice without a pause
    // starts with the reference and then its first character again. With an
    // empty reference there is no first character to match.
    if (length > 0 && scan.substr(0, length) == reference && scan[length] == reference[0]) {
        return Verdict::DoubleRead;
    }
    return Verdict::Ignored;
}

ScanOutcome JudgeScan(ScanState& state, std::u16string_view scan,
                      const std::optional<std::u16string>& timestamp) {
    ScanOutcome outcome;
    outcome.verdict = DecideVerdict(scan, state.reference, state.goodCount);
    switch (outcome.verdict) {
    case Verdict::Ignored:
        return outcome;
    case Verdict::Accepted:
        outcome.good = true;
        outcome.tookReference = state.goodCount == 0;
        if (outcome.tookReference) {
            state.reference = std::u16string(scan);
        }
        outcome.count = FormatDecimal(++state.goodCount);
        outcome.line = ComposeLogLine(LogLineKind::Accepted, outcome.count, scan, timestamp);
        return outcome;
    default:
        outcome.count = FormatDecimal(++state.errorCount);
        outcome.line = ComposeLogLine(
            outcome.verdict == Verdict::Mismatch ? LogLineKind::Mismatch : LogLineKind::DoubleRead,
            outcome.count, scan, timestamp);
        return outcome;
    }
}

namespace {

// Plays the verdict's sound, writes its line beside the log, then shows the
// new counter: once the operator sees the count, no kill of the program can
// lose the line; the writer's worker has it on the disk, safe from a power
// cut too, a few milliseconds later.
void ShowOutcome(const ScanOutcome& outcome, const ScanState& state) {
    if (outcome.verdict == Verdict::Ignored) {
        return;
    }
    PlayVerdictSound(outcome.verdict);
    PrependLogLine(outcome.line);
    if (outcome.tookReference) {
        ShowReference(state.reference);
    }
    if (outcome.good) {
        ShowGoodCount(outcome.count);
    } else {
        ShowErrorCount(outcome.count);
    }
}

} // namespace

int EvaluateScan(std::optional<LocalTime> scanEnd) {
    StopScanTimer();
    const std::u16string scan = ReadScanField();
    // Without a log the scan is dropped; only the field is emptied.
    if (LogFilesKnown()) {
        const auto timestamp = scanEnd ? FormatTimestampOf(*scanEnd) : FormatTimestamp();
        ShowOutcome(JudgeScan(g_scanState, scan, timestamp), g_scanState);
    }
    ClearInputEdit();
    return 0;
}

void ClearInputEdit() {
    ClearScanField();
    FocusScanField();
}

int ResetBatch() {
    ScanState& state = g_scanState;
    ClearScanField();
    ShowReference(u"");
    ShowGoodCount(u"0");
    ShowErrorCount(u"0");
    state.goodCount = 0;
    state.errorCount = 0;
    state.reference.clear();
    PrependLogLine(ComposeLogLine(LogLineKind::Reset, {}, {}, FormatTimestamp()));
    FocusScanField();
    return 0;
}
