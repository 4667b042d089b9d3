// The main window procedure: creates the controls and routes every message
// to its handler.
#include "app/main_window.h"

#include "app/main_layout.h"
#include "app/main_window_state.h"
#include "app/window_title.h"
#include "common/app_state.h"
#include "eventlog/event_log.h"
#include "eventlog/log_viewer_win32.h"
#include "eventlog/writer/log_writer.h"
#include "scan/scan_batch.h"
#include "scan/scan_capture_win32.h"
#include "settings/interval_dialog_win32.h"
#include "settings/log_bound.h"
#include "settings/scan_interval.h"
#include "resources/resource.h"

#include <array>

namespace {

constexpr DWORD kCaptionStyle = 0x50800201;   // child, visible, border, centred both ways
constexpr DWORD kInputStyle = 0x50800000;     // child, visible, border; no auto scroll
constexpr DWORD kReferenceStyle = 0x50800200; // left-aligned, vertically centred
constexpr DWORD kCounterStyle = 0x50800202;   // right-aligned, vertically centred
constexpr DWORD kButtonStyle = 0x50000000;    // plain push button
constexpr int kFontWeight = 400;
constexpr DWORD kFontCharset = 128; // Shift-JIS
constexpr const wchar_t* kFontFace = L"MS Shell Dlg";
// The log writer's news that the count of lines waiting in memory changed,
// posted from whichever thread changed it.
constexpr UINT kLogWaitingMessage = WM_APP + 1;

// The window the writer's news goes to.
HWND g_newsWindow = nullptr;
// A shutdown or logoff ended the session and the program with it: the exit
// line is written then, as the window is never destroyed.
bool g_sessionEnded = false;

struct ControlSpec {
    DWORD exStyle;
    const wchar_t* className;
    const wchar_t* text;
    DWORD style;
};

// In creation order; the same order as the layout's rectangles.
constexpr std::array<ControlSpec, kMainControlCount> kControlSpecs = {{
    {0, L"Static", L"Input", kCaptionStyle},
    {WS_EX_CLIENTEDGE, L"Edit", nullptr, kInputStyle},
    {0, L"Static", L"Source", kCaptionStyle},
    {0, L"Static", L"", kReferenceStyle},
    {0, L"Static", L"Count", kCaptionStyle},
    {0, L"Static", L"0", kCounterStyle},
    {0, L"Static", L"Error", kCaptionStyle},
    {0, L"Static", L"0", kCounterStyle},
    {WS_EX_DLGMODALFRAME, L"Button", L"Reset", kButtonStyle},
    {WS_EX_DLGMODALFRAME, L"Button", L"View Log", kButtonStyle},
    {WS_EX_DLGMODALFRAME, L"Button", L"Interval", kButtonStyle},
}};

// The state's control fields, in creation order.
std::array<HWND*, kMainControlCount> ControlSlots(MainWindowState& s) {
    return {&s.captionLabels[0], &s.valueFields.inputEdit,
            &s.captionLabels[1], &s.valueFields.referenceValue,
            &s.captionLabels[2], &s.valueFields.countValue,
            &s.captionLabels[3], &s.valueFields.errorValue,
            &s.resetButton,      &s.viewLogButton,
            &s.intervalButton};
}

HWND CreateControl(HWND parent, const ControlSpec& spec) {
    return CreateWindowExW(spec.exStyle, spec.className, spec.text, spec.style, 0, 0, 0, 0, parent,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

HFONT CreateControlFont(int height) {
    return CreateFontW(height, 0, 0, 0, kFontWeight, FALSE, FALSE, FALSE, kFontCharset,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, kFontFace);
}

LRESULT OnMainActivate(WPARAM wParam) {
    if (LOWORD(wParam) != WA_INACTIVE) {
        SetFocus(g_mainWindow.valueFields.inputEdit);
    }
    return 0;
}

LRESULT OnMainPaint(HWND window) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    return 0;
}

// While View Log waits for a big log, the pointer over the window says so.
LRESULT OnMainSetCursor(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (LogViewerWaiting()) {
        SetCursor(WaitCursor());
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void PostLogWaiting() {
    PostMessageW(g_newsWindow, kLogWaitingMessage, 0, 0);
}

// The title says how many lines cannot be written, and is the program's
// name alone again once none waits.
LRESULT OnLogWaiting(HWND window) {
    wchar_t title[kResourceTextCapacity] = {};
    LoadStringW(GetModuleHandleW(nullptr), IDS_APP_TITLE, title, kResourceTextCapacity);
    const std::u16string text = TitleWithWaitingLines(
        std::u16string_view(reinterpret_cast<const char16_t*>(title)), CountPendingLogLines());
    SetWindowTextW(window, reinterpret_cast<const wchar_t*>(text.c_str()));
    return 0;
}

// The end of the program, once: the setting saved, the exit line written.
void SaveAndLogTheEnd() {
    SaveScanInterval();
    PrependLogLine(ComposeLogLine(LogLineKind::Exit, {}, {}, FormatTimestamp()));
}

// Windows ends a program with its session (shutdown, logoff) without
// destroying its window: the end is saved and logged here, and the log
// brought to the disk before the system may end the process.
LRESULT OnMainEndSession(WPARAM wParam) {
    if (wParam != FALSE && !g_sessionEnded) {
        g_sessionEnded = true;
        SaveAndLogTheEnd();
        StopLogWriter();
    }
    return 0;
}

LRESULT OnMainCommand(HWND window, WPARAM wParam, LPARAM lParam) {
    const HWND from = reinterpret_cast<HWND>(lParam);
    const WORD code = HIWORD(wParam);
    const MainWindowState& s = g_mainWindow;
    if (from == nullptr) {
        return 0; // menu and accelerator commands: there are none
    }
    if (from == s.valueFields.inputEdit) {
        if (code == EN_CHANGE && !s.suppressEditNotify) {
            StartScanCountdown(window);
        } else if (code == EN_UPDATE && !s.suppressEditNotify) {
            StopScanCountdown(window);
        }
        return 0;
    }
    if (from == s.resetButton) {
        return ResetBatch();
    }
    if (from == s.viewLogButton) {
        return ShowLogFile(window, g_mainWindow.valueFields.inputEdit, PumpMessagesUntil);
    }
    if (from == s.intervalButton) {
        return EditScanInterval(window);
    }
    return 0;
}

LRESULT RouteMainMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        return OnMainCreate(window);
    case WM_DESTROY:
        return OnMainDestroy();
    case WM_SIZE:
        return LayoutMainControls(window);
    case WM_ACTIVATE:
        return OnMainActivate(wParam);
    case WM_PAINT:
        return OnMainPaint(window);
    case WM_COMMAND:
        return OnMainCommand(window, wParam, lParam);
    case WM_TIMER:
        return OnScanTimer(window);
    case WM_SETCURSOR:
        return OnMainSetCursor(window, message, wParam, lParam);
    case WM_ENDSESSION:
        return OnMainEndSession(wParam);
    case kLogWaitingMessage:
        return OnLogWaiting(window);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // No exception crosses into the platform: a handler out of memory simply
    // ends early, as if its step had failed.
    try {
        return RouteMainMessage(window, message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

LRESULT OnMainCreate(HWND window) {
    MainWindowState& s = g_mainWindow;
    const auto slots = ControlSlots(s);
    for (int i = 0; i < kMainControlCount; ++i) {
        *slots[i] = CreateControl(window, kControlSpecs[i]);
    }
    s.controlFont = nullptr;
    s.suppressEditNotify = false;
    g_scanState.goodCount = 0;
    g_scanState.errorCount = 0;
    g_scanState.reference.clear();
    LoadScanInterval();
    g_newsWindow = window;
    SetLogWaitingListener(PostLogWaiting);
    StartLogWriter(StationLogFiles(), LoadLogBound());
    SetFocus(s.valueFields.inputEdit);
    return 1;
}

LRESULT OnMainDestroy() {
    SetLogWaitingListener(nullptr);
    if (!g_sessionEnded) {
        SaveAndLogTheEnd();
    }
    PostQuitMessage(0);
    return 0;
}

LRESULT LayoutMainControls(HWND window) {
    MainWindowState& s = g_mainWindow;
    RECT client = {};
    GetClientRect(window, &client);
    const MainLayout layout = ComputeMainLayout(client.right, client.bottom);
    const auto slots = ControlSlots(s);
    for (int i = 0; i < kMainControlCount; ++i) {
        const ControlRect& r = layout.controls[i];
        MoveWindow(*slots[i], r.x, r.y, r.width, r.height, TRUE);
    }
    // The new font is in place before the old one goes, so no control ever
    // draws with a deleted font.
    const HFONT oldFont = s.controlFont;
    s.controlFont = CreateControlFont(layout.fontHeight);
    for (HWND* control : slots) {
        SendMessageW(*control, WM_SETFONT, reinterpret_cast<WPARAM>(s.controlFont), TRUE);
    }
    if (oldFont != nullptr) {
        DeleteObject(oldFont);
    }
    return 0;
}
