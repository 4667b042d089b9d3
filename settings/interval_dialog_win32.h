// The Interval dialog (template 102): collects a new scan pause.
#pragma once

#include <windows.h>

// The value field takes at most this many characters (its buffer holds 10).
inline constexpr int kIntervalTextLimit = 9;

LRESULT EditScanInterval(HWND mainWindow);
INT_PTR CALLBACK IntervalDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Centres the dialog on its owner if it is smaller both ways.
void CenterInOwner(HWND dialog);
