// The scan countdown on the window's timer, and the keys' own times.
#include "scan/scan_capture_win32.h"

#include "common/app_state.h"
#include "common/platform.h"
#include "scan/scan_batch.h"
#include "scan/scan_splitter.h"

#include <cstdint>
#include <optional>

namespace {

constexpr std::uint64_t kFileTimeTicksPerMs = 10000;

ScanKeyTimes g_keyTimes;
// The key whose messages are being dispatched to the input field, if any:
// the changes they make happened at its time.
std::optional<DWORD> g_keyInFlight;
DWORD g_lastKeyDown = 0;

bool IsInputKeyMessage(const MSG& message, HWND inputField) {
    return message.hwnd == inputField && message.hwnd != nullptr &&
           (message.message == WM_KEYDOWN || message.message == WM_CHAR);
}

// The local time at a tick of the platform clock in the recent past.
LocalTime LocalTimeAtTick(DWORD tick) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME fileTime;
    SystemTimeToFileTime(&now, &fileTime);
    ULARGE_INTEGER value;
    value.LowPart = fileTime.dwLowDateTime;
    value.HighPart = fileTime.dwHighDateTime;
    const auto ago = static_cast<std::int32_t>(GetTickCount() - tick);
    if (ago > 0) {
        value.QuadPart -= static_cast<std::uint64_t>(ago) * kFileTimeTicksPerMs;
    }
    fileTime.dwLowDateTime = value.LowPart;
    fileTime.dwHighDateTime = value.HighPart;
    SYSTEMTIME then;
    FileTimeToSystemTime(&fileTime, &then);
    return {then.wYear, then.wMonth, then.wDay, then.wHour, then.wMinute, then.wSecond};
}

} // namespace

void StartScanCountdown(HWND mainWindow) {
    NoteFieldChanged(g_keyTimes, g_keyInFlight ? *g_keyInFlight : GetTickCount());
    // The interval is read at every start, so a new setting applies at once.
    SetTimer(mainWindow, kScanTimerId, g_scanState.scanIntervalMs, nullptr);
}

void StopScanCountdown(HWND mainWindow) {
    KillTimer(mainWindow, kScanTimerId);
}

LRESULT OnScanTimer(HWND) {
    NoteScanEvaluated(g_keyTimes);
    return EvaluateScan();
}

void BeforeLoopMessage(const MSG& message, HWND inputField) {
    if (!IsInputKeyMessage(message, inputField)) {
        return;
    }
    // WM_CHAR is posted later than its key; the key-down holds the key's time.
    if (message.message == WM_KEYDOWN) {
        g_lastKeyDown = message.time;
        const std::uint32_t interval = g_scanState.scanIntervalMs;
        if (KeyEndsWaitingScan(g_keyTimes, message.time, interval)) {
            const LocalTime scanEnd = LocalTimeAtTick(ScanEndTime(g_keyTimes, interval));
            NoteScanEvaluated(g_keyTimes);
            EvaluateScan(scanEnd);
        }
    }
    g_keyInFlight = g_lastKeyDown;
}

void AfterLoopMessage(const MSG& message, HWND inputField) {
    if (IsInputKeyMessage(message, inputField)) {
        g_keyInFlight.reset();
    }
}
