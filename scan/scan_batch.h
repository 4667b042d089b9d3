// Scan verdicts, the batch's counters and reference, and Reset.
#pragma once

#include "common/app_state.h"
#include "common/platform.h"

#include <optional>

#include <string_view>

enum class Verdict { Accepted, Mismatch, DoubleRead, Ignored };

// The verdict of `scan` against the batch's `reference`; `goodCount` 0 means
// the batch has no reference yet. Scans of any length are compared whole.
Verdict DecideVerdict(std::u16string_view scan, std::u16string_view reference,
                      std::int32_t goodCount);

// Evaluates the completed scan in the input field: sound, counter, durable
// log line, display, then an empty, focused field. Called for every timer
// tick, and for a scan that ended while its keys waited in the queue; the
// log line's time is `scanEnd` when given, else now.
int EvaluateScan(WindowHandle mainWindow, std::optional<LocalTime> scanEnd = std::nullopt);

// Empties the input field without starting a scan and gives it the focus.
void ClearInputEdit();

// Ends the batch: counters to zero, no reference, displays cleared, a reset
// line in the log.
int ResetBatch();
