// The pause that ends a scan: a one-shot countdown on timer 0 of the main
// window, restarted by every change of the input field.
#pragma once

#include <windows.h>

// On EN_CHANGE: (re)starts the countdown with the current interval.
void StartScanCountdown(HWND mainWindow);
// On EN_UPDATE: stops the countdown.
void StopScanCountdown(HWND mainWindow);
