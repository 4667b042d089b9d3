// Loaded into Quorvel's process by a hook of the inspector. On the font probe
// message (WM_CALLWNDPROC hook) it reads each child control's font
// (WM_GETFONT and the font's LOGFONT); for every message the thread takes
// from its queue (WH_GETMESSAGE hook) it counts the key-downs and characters
// meant for the key target. Both go into the shared report.
#include "tests/system/e2e/window_probe.h"

namespace {

BOOL CALLBACK RecordChild(HWND child, LPARAM reportAddress) {
    auto* report = reinterpret_cast<ProbeReport*>(reportAddress);
    if (report->count >= kProbeMaxControls) {
        return FALSE;
    }
    ProbedFont& entry = report->controls[report->count++];
    entry.control = child;
    const auto font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
    entry.hasFont = font != nullptr && GetObjectW(font, sizeof entry.font, &entry.font) != 0;
    return TRUE;
}

// Runs `step` on the shared report, if the inspector has made one.
template <typename Step> void WithReport(Step step) {
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kProbeMappingName);
    if (mapping == nullptr) {
        return;
    }
    auto* report = static_cast<ProbeReport*>(
        MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ProbeReport)));
    if (report != nullptr) {
        step(*report);
        UnmapViewOfFile(report);
    }
    CloseHandle(mapping);
}

void WriteFonts(HWND window) {
    WithReport([window](ProbeReport& report) {
        report.count = 0;
        EnumChildWindows(window, RecordChild, reinterpret_cast<LPARAM>(&report));
        report.done = 1;
    });
}

void CountKey(const MSG& message) {
    WithReport([&message](ProbeReport& report) {
        if (message.hwnd != report.keyTarget) {
            return;
        }
        InterlockedIncrement(message.message == WM_KEYDOWN ? &report.keyDowns : &report.chars);
    });
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    ProbeHookProc(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT probeMessage = RegisterWindowMessageW(kProbeMessageName);
    if (code == HC_ACTION) {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (message->message == probeMessage) {
            WriteFonts(message->hwnd);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

extern "C" __declspec(dllexport) LRESULT CALLBACK
    KeyHookProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        const auto* message = reinterpret_cast<const MSG*>(lParam);
        if (message->message == WM_KEYDOWN || message->message == WM_CHAR) {
            CountKey(*message);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
