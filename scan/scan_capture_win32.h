// The pause that ends a scan: a one-shot countdown on timer 0 of the main
// window, restarted by every change of the input field. Keys that waited in
// the queue are split into scans by their own times (scan_splitter.h).
#pragma once

#include <windows.h>

// The only timer: the scan countdown, timer 0 of the main window.
inline constexpr UINT_PTR kScanTimerId = 0;

// On EN_CHANGE: (re)starts the countdown with the current interval.
void StartScanCountdown(HWND mainWindow);
// On EN_UPDATE: stops the countdown.
void StopScanCountdown(HWND mainWindow);
// On WM_TIMER: the countdown ended; the field's text is one scan.
LRESULT OnScanTimer(HWND mainWindow);

// Around the dispatch of each message the message loop retrieves: a key
// for the input field, `inputField`, that comes the interval after its last
// change first ends the scan before it.
void BeforeLoopMessage(const MSG& message, HWND inputField);
void AfterLoopMessage(const MSG& message, HWND inputField);
