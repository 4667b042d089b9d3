// Program entry: the class, the centred window and the message loop.
#include "app/main_window.h"
#include "app/main_window_state.h"

#include "eventlog/writer/log_writer.h"
#include "resources/resource.h"
#include "scan/scan_capture_win32.h"

namespace {
constexpr UINT kMainClassStyle = CS_HREDRAW | CS_VREDRAW;
// The menu-coloured system brush (COLOR_MENU + 1).
constexpr INT_PTR kMainBackgroundBrush = 5;
// How often a wait that keeps the window responsive looks at its condition.
constexpr DWORD kPumpPollMs = 20;

using SetDefaultDllDirectoriesProc = BOOL(WINAPI*)(DWORD);

// DLLs loaded from now on come from the system folder alone, never from the
// exe's own folder, which users can write to. Looked up by name, so that the
// exe still starts on a system that lacks the function.
void RestrictDllSearchToSystem() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC proc = kernel ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
    if (proc != nullptr) {
        reinterpret_cast<SetDefaultDllDirectoriesProc>(reinterpret_cast<void*>(proc))(
            LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
}
} // namespace

void RegisterMainClass(const wchar_t* className) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP));
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = kMainClassStyle;
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hIconSm = icon;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(kMainBackgroundBrush);
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass);
}

bool CreateMainWindow(int showCommand) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    wchar_t title[kResourceTextCapacity] = {};
    wchar_t className[kResourceTextCapacity] = {};
    LoadStringW(instance, IDS_APP_TITLE, title, kResourceTextCapacity);
    LoadStringW(instance, IDS_APP_TITLE, className, kResourceTextCapacity);
    RegisterMainClass(className);

    const HWND window = CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                        CW_USEDEFAULT, 0, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        return false;
    }
    const int x = (GetSystemMetrics(SM_CXSCREEN) - kMainWindowWidth) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - kMainWindowHeight) / 2;
    MoveWindow(window, x, y, kMainWindowWidth, kMainWindowHeight, TRUE);
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return true;
}

void DispatchLoopMessage(const MSG& message) {
    BeforeLoopMessage(message, g_mainWindow.valueFields.inputEdit);
    TranslateMessage(&message);
    DispatchMessageW(&message);
    AfterLoopMessage(message, g_mainWindow.valueFields.inputEdit);
}

bool PumpMessagesUntil(const std::function<bool()>& done) {
    while (!done()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kPumpPollMs, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam)); // for the main loop
                return false;
            }
            DispatchLoopMessage(message);
        }
    }
    return true;
}

int RunMessageLoop() {
    MSG message = {};
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        DispatchLoopMessage(message);
    }
    // 0 is WM_QUIT with its code; -1 is a broken loop, not a success.
    return got == 0 ? static_cast<int>(message.wParam) : 1;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    RestrictDllSearchToSystem();
    if (!CreateMainWindow(showCommand)) {
        StopLogWriter();
        return 1; // no window: a failed start is not reported as success
    }
    const int exitCode = RunMessageLoop();
    // The window is gone; the log is brought up to date before the process ends.
    StopLogWriter();
    return exitCode;
}
