// What the station's portable core asks of its front end, in what it wants
// done, never in widgets. Each is defined once per platform: by the Win32
// window in the exe, by a recording fake in the tests, by the scripted
// station of the same-outputs check. The window's handles are the front
// end's alone: nothing here names a control.
#pragma once

#include "base/civil_time.h"
#include "common/verdict.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The scan in the input field: its whole text.
std::u16string ReadScanField();
// Empties the input field without starting a scan's countdown.
void ClearScanField();
// Gives the input field the keyboard focus, for the next scan.
void FocusScanField();
// Shows the batch's reference as Source, its good count as Count, its error
// count as Error.
void ShowReference(std::u16string_view reference);
void ShowGoodCount(std::u16string_view count);
void ShowErrorCount(std::u16string_view count);
// Stops the scan's countdown, timer 0 of the main window (KillTimer).
void StopScanTimer();
// Plays the sound of a verdict, asynchronously: the accept sound for
// Accepted, the error sound for Mismatch and DoubleRead.
void PlayVerdictSound(Verdict verdict);
// The running executable's full file name, or none if it cannot be had.
std::optional<std::u16string> GetExecutablePath();
// Integer key of an INI file, `fallback` if missing (GetPrivateProfileIntW).
std::uint32_t ReadIniInt(std::u16string_view section, std::u16string_view key,
                         std::int32_t fallback, std::u16string_view path);
// Writes a string key of an INI file (WritePrivateProfileStringW).
void WriteIniString(std::u16string_view section, std::u16string_view key, std::u16string_view value,
                    std::u16string_view path);
// The current local time (GetLocalTime).
LocalTime ReadLocalTime();
