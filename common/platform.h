// The few platform operations the portable core needs. Each is defined once
// per platform: by the Win32 layer in the exe, by a recording fake in tests.
#pragma once

#include "base/civil_time.h"
#include "common/window_handles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Whole text of a control (GetWindowTextLengthW + GetWindowTextW).
std::u16string GetControlText(WindowHandle control);
// Replaces the text of a control (SetWindowTextW).
void SetControlText(WindowHandle control, std::u16string_view text);
// Stops scan timer 0 of the main window (KillTimer).
void StopScanTimer(WindowHandle mainWindow);
// Requests a WAVE resource of the module, asynchronously (PlaySoundW).
void PlayVerdictSound(int soundResourceId);
// Gives the keyboard focus to a control (SetFocus).
void GiveFocus(WindowHandle control);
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
