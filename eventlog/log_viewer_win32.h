// View Log: hands log.txt to the desktop's default viewer.
#pragma once

#include <windows.h>

#include <functional>

inline constexpr const wchar_t* kNoLogText = L"No log file.";
inline constexpr const wchar_t* kNoLogCaption = L"Error";
// The quoted path handed to the shell fits this many wide characters.
inline constexpr std::size_t kQuotedPathCapacity = 260;

// A wait that keeps the window responsive until `done` is true; false when
// the program is quitting meanwhile. The window's own loop supplies it.
using ResponsiveWait = bool (*)(const std::function<bool()>& done);

// Brings the log up to date with `wait`, then opens it with the shell's
// "open" verb, or says "No log file.", and gives the focus back to
// `inputEdit`. While a big log is rewritten first, the pointer is the wait
// cursor.
LRESULT ShowLogFile(HWND mainWindow, HWND inputEdit, ResponsiveWait wait);
// True while View Log waits for the log: the window shows WaitCursor().
bool LogViewerWaiting();
HCURSOR WaitCursor();
