// Scan verdicts, the batch's counters and reference, and Reset: the core
// decides what a scan comes to; EvaluateScan and ResetBatch write its line
// and ask the front end (common/platform.h) to show it.
#pragma once

#include "common/app_state.h"
#include "common/platform.h"
#include "common/verdict.h"

#include <optional>
#include <string>
#include <string_view>

// The verdict of `scan` against the batch's `reference`; `goodCount` 0 means
// the batch has no reference yet. Scans of any length are compared whole.
Verdict DecideVerdict(std::u16string_view scan, std::u16string_view reference,
                      std::int32_t goodCount);

// What a scan came to: its verdict (whose sound it plays), the counter it
// changed (its new text), whether it became the reference, and the log line
// to write (empty when Ignored).
struct ScanOutcome {
    Verdict verdict = Verdict::Ignored;
    bool good = false;    // the good count changed, else the error count
    std::u16string count; // the changed counter's text
    bool tookReference = false;
    std::u16string line;
};

// Decides `scan` against the batch in `state` and counts it there; the
// line's time is `timestamp` (none: "(null)").
ScanOutcome JudgeScan(ScanState& state, std::u16string_view scan,
                      const std::optional<std::u16string>& timestamp);

// Evaluates the completed scan in the input field: the countdown stopped,
// then sound, counter, durable log line, display, and an empty, focused
// field. Called for every timer tick, and for a scan that ended while its
// keys waited in the queue; the log line's time is `scanEnd` when given,
// else now.
int EvaluateScan(std::optional<LocalTime> scanEnd = std::nullopt);

// Empties the input field without starting a scan and gives it the focus.
void ClearInputEdit();

// Ends the batch: counters to zero, no reference, displays cleared, a reset
// line in the log.
int ResetBatch();
