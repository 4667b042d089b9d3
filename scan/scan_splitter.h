// Scans split by the keystrokes' own times. The platform stamps every key
// with the time it arrived, even while the window's thread is busy (with the
// disk, the shell, a loaded machine) and the keys wait in its queue. The
// countdown cannot end a scan then: its tick only comes once the queue is
// empty, and two scans would run together. So a key that arrives at least
// the interval after the field last changed ends the scan before it, at once.
#pragma once

#include <cstdint>

struct ScanKeyTimes {
    std::uint32_t lastChange = 0; // platform time (ms) of the last change to the field
    bool scanOpen = false;        // the field changed since the last evaluation
};

// A key for the input field arrives at `keyTime`, before the field sees it.
// True when the text in the field is a scan of its own, to be evaluated
// before the key is handled. Times wrap around, as the platform's do.
bool KeyEndsWaitingScan(const ScanKeyTimes& times, std::uint32_t keyTime, std::uint32_t intervalMs);

// The field's text changed at `changeTime` (a key's time, or now).
void NoteFieldChanged(ScanKeyTimes& times, std::uint32_t changeTime);

// The scan in the field was evaluated; the next change starts a new one.
void NoteScanEvaluated(ScanKeyTimes& times);

// When a scan ended by KeyEndsWaitingScan ended: the interval after its
// last change, as the countdown would have said.
std::uint32_t ScanEndTime(const ScanKeyTimes& times, std::uint32_t intervalMs);
