// What the core asks of the window, done with the real Win32 API on the
// window's own controls, which only the front end knows.
#include "common/platform.h"

#include "app/main_window_state.h"
#include "os/win32_text.h"
#include "resources/resource.h"
#include "scan/scan_capture_win32.h"

#include <windows.h>
#include <mmsystem.h>

#include <vector>

namespace {

// GetModuleFileNameW gives no length up front; the buffer grows until the
// whole name fits (paths of up to 32767 characters exist).
constexpr DWORD kFirstPathCapacity = MAX_PATH;
constexpr DWORD kLongestPath = 32768;

using PlaySoundProc = BOOL(WINAPI*)(LPCWSTR, HMODULE, DWORD);

// The sound comes from the system's own winmm.dll, never from a copy that
// was dropped beside the exe; without it the program works on in silence.
PlaySoundProc LoadPlaySound() {
    const HMODULE winmm = LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (winmm == nullptr) {
        return nullptr;
    }
    const FARPROC proc = GetProcAddress(winmm, "PlaySoundW");
    return reinterpret_cast<PlaySoundProc>(reinterpret_cast<void*>(proc));
}

} // namespace

namespace {

void SetControlText(HWND control, std::u16string_view text) {
    SetWindowTextW(control, ToWide(text).c_str());
}

} // namespace

std::u16string ReadScanField() {
    const HWND field = g_mainWindow.valueFields.inputEdit;
    const int length = GetWindowTextLengthW(field);
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
    const int copied = GetWindowTextW(field, buffer.data(), static_cast<int>(buffer.size()));
    return FromWide(buffer.data(), static_cast<std::size_t>(copied > 0 ? copied : 0));
}

// The field's own change notifications are passed over meanwhile, so that
// emptying it starts no countdown.
void ClearScanField() {
    g_mainWindow.suppressEditNotify = true;
    SetControlText(g_mainWindow.valueFields.inputEdit, u"");
    g_mainWindow.suppressEditNotify = false;
}

void FocusScanField() {
    SetFocus(g_mainWindow.valueFields.inputEdit);
}

void ShowReference(std::u16string_view reference) {
    SetControlText(g_mainWindow.valueFields.referenceValue, reference);
}

void ShowGoodCount(std::u16string_view count) {
    SetControlText(g_mainWindow.valueFields.countValue, count);
}

void ShowErrorCount(std::u16string_view count) {
    SetControlText(g_mainWindow.valueFields.errorValue, count);
}

// The main window is the input field's parent.
void StopScanTimer() {
    KillTimer(GetParent(g_mainWindow.valueFields.inputEdit), kScanTimerId);
}

void PlayVerdictSound(Verdict verdict) {
    static const PlaySoundProc playSound = LoadPlaySound();
    if (playSound == nullptr || verdict == Verdict::Ignored) {
        return;
    }
    const int sound = verdict == Verdict::Accepted ? IDW_OK_SOUND : IDW_ERROR_SOUND;
    playSound(MAKEINTRESOURCEW(sound), GetModuleHandleW(nullptr), SND_RESOURCE | SND_ASYNC);
}

std::optional<std::u16string> GetExecutablePath() {
    for (DWORD capacity = kFirstPathCapacity; capacity <= kLongestPath; capacity *= 2) {
        std::vector<wchar_t> buffer(capacity);
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), capacity);
        if (length == 0) {
            return std::nullopt;
        }
        if (length < capacity) {
            return FromWide(buffer.data(), length);
        }
    }
    return std::nullopt;
}

std::uint32_t ReadIniInt(std::u16string_view section, std::u16string_view key,
                         std::int32_t fallback, std::u16string_view path) {
    return GetPrivateProfileIntW(ToWide(section).c_str(), ToWide(key).c_str(), fallback,
                                 ToWide(path).c_str());
}

void WriteIniString(std::u16string_view section, std::u16string_view key, std::u16string_view value,
                    std::u16string_view path) {
    WritePrivateProfileStringW(ToWide(section).c_str(), ToWide(key).c_str(), ToWide(value).c_str(),
                               ToWide(path).c_str());
}

LocalTime ReadLocalTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}
