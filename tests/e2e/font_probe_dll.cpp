// Loaded into Quorvel's process by a WH_CALLWNDPROC hook of the inspector.
// On the probe message it reads each child control's font (WM_GETFONT and
// the font's LOGFONT) and writes them into the shared report.
#include "tests/e2e/font_probe.h"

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

void WriteReport(HWND window) {
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kProbeMappingName);
    if (mapping == nullptr) {
        return;
    }
    auto* report = static_cast<ProbeReport*>(
        MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ProbeReport)));
    if (report != nullptr) {
        report->count = 0;
        EnumChildWindows(window, RecordChild, reinterpret_cast<LPARAM>(report));
        report->done = 1;
        UnmapViewOfFile(report);
    }
    CloseHandle(mapping);
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    ProbeHookProc(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT probeMessage = RegisterWindowMessageW(kProbeMessageName);
    if (code == HC_ACTION) {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (message->message == probeMessage) {
            WriteReport(message->hwnd);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
