#include "scan/scan_capture_win32.h"

#include "common/app_state.h"

void StartScanCountdown(HWND mainWindow) {
    // The interval is read at every start, so a new setting applies at once.
    SetTimer(mainWindow, kScanTimerId, g_mainWindow.scanIntervalMs, nullptr);
}

void StopScanCountdown(HWND mainWindow) {
    KillTimer(mainWindow, kScanTimerId);
}
