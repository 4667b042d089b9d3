// Telling apart scans whose keys waited together, by the keys' times.
#include "scan/scan_splitter.h"

bool KeyEndsWaitingScan(const ScanKeyTimes& times, std::uint32_t keyTime,
                        std::uint32_t intervalMs) {
    // The difference of two wrapping times, signed: a key stamped before the
    // change (it waited while the change came another way) ends nothing.
    const auto gap = static_cast<std::int32_t>(keyTime - times.lastChange);
    return times.scanOpen && gap >= 0 && static_cast<std::uint32_t>(gap) >= intervalMs;
}

void NoteFieldChanged(ScanKeyTimes& times, std::uint32_t changeTime) {
    times.lastChange = changeTime;
    times.scanOpen = true;
}

void NoteScanEvaluated(ScanKeyTimes& times) {
    times.scanOpen = false;
}

std::uint32_t ScanEndTime(const ScanKeyTimes& times, std::uint32_t intervalMs) {
    return times.lastChange + intervalMs;
}
