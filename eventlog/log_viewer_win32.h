// View Log: hands log.txt to the desktop's default viewer.
#pragma once

#include <windows.h>

inline constexpr const wchar_t* kNoLogText = L"No log file.";
inline constexpr const wchar_t* kNoLogCaption = L"Error";
// The quoted path handed to the shell fits this many wide characters.
inline constexpr std::size_t kQuotedPathCapacity = 260;

// Opens the log with the shell's "open" verb, or says "No log file.".
LRESULT ShowLogFile(HWND mainWindow);
