// Window inspector for the end-to-end suite: finds Quorvel's window from
// another process and reads or drives it, as an operator would, with no hook
// in the product. Each argument group is one command; results are printed as
// one JSON object per command.
//
//   desktop | wait-window MS | wait-ready MS | wait-gone MS | info | windows | fonts | dialog MS
//   keys-arm | keys | keys-disarm
//   resize-client W H | show SW | click INDEX | close | steal-focus MS
//   target N | scan-loop CODE COUNT PAUSE_MS | limit MS
//   settext TEXT | settext-repeat CHAR COUNT | settext-units HEX,HEX,... | clipboard TEXT
//   dialog-set ID TEXT | dialog-press ID
//   launch-time EXE CLASS | keystroke-time COUNT      (for the benchmark)
//   evaluate-time CODE COUNT PAUSE_MS                 (for the benchmark)
//   ping-max MS            the longest the window took to answer, over MS
//   load-library NAME      loads a DLL by bare name, with the default search
//
// A text that cannot be read (the window did not answer within the limit
// that `limit` sets) is an error, never an empty text. `wait-ready` returns
// once the window is complete: shown, and its thread idle in its message
// loop. `keys-arm` starts counting the key-downs and characters that the
// window's thread takes from its queue for the control that has the focus
// now; `keys` reports the counts, so that a driver can prove its typed keys
// arrive before it types what it checks.
//
// `inspector serve` keeps running and takes one command line per line on
// standard input: its arguments as hex UTF-16LE code units, separated by
// blanks ("-" for an empty one). After the replies it prints
// {"served":true|false}. One such process serves a whole test case, so no
// check depends on how long a new process takes to start.
#include "tests/system/e2e/window_probe.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const wchar_t* kMainClass = L"Quorvel";
constexpr DWORD kPollMs = 20;
// How long one step may wait for a window or a program that does not answer
// (a text is never guessed, so a silence is an error). The harness sets it
// from this machine's measured pace with `limit MS`; a run by hand keeps this
// generous default, for a busy window on a loaded machine or under emulation.
constexpr DWORD kDefaultLimitMs = 30000;
DWORD g_limitMs = kDefaultLimitMs;

// Why the last text could not be read; empty while every read worked.
std::string g_readError;

std::string Json(const std::wstring& text) {
    std::string out = "\"";
    for (const wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        }
    }
    return out + "\"";
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

// The window's text, asked of its thread; on silence g_readError says so.
std::wstring TextOf(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, g_limitMs, &length)) {
        g_readError = "the window did not answer WM_GETTEXTLENGTH within " +
                      std::to_string(g_limitMs) + " ms";
        return {};
    }
    std::vector<wchar_t> text(length + 1);
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_NORMAL, g_limitMs, &copied)) {
        g_readError =
            "the window did not answer WM_GETTEXT within " + std::to_string(g_limitMs) + " ms";
        return {};
    }
    return std::wstring(text.data(), copied);
}

std::string RectJson(const RECT& r) {
    char out[96];
    std::snprintf(out, sizeof out, "[%ld,%ld,%ld,%ld]", r.left, r.top, r.right - r.left,
                  r.bottom - r.top);
    return out;
}

std::string Hex(DWORD value) {
    char out[16];
    std::snprintf(out, sizeof out, "\"0x%08lX\"", value);
    return out;
}

// A child's rectangle in its parent's client coordinates: x, y, width, height.
RECT ChildRect(HWND parent, HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

// Which Quorvel window the commands act on when several run: by the order
// their programs started in ("target N"). A handle's value does not tell
// that on a desktop that has run other programs: the server reuses handles.
int g_targetIndex = 0;

// When the window's program started; a program already ending, which no
// longer tells, comes after every running one.
ULONGLONG ProcessStarted(HWND window) {
    constexpr ULONGLONG kEnding = ~ULONGLONG{0};
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) {
        return kEnding;
    }
    FILETIME created = {}, exited, kernel, user;
    const BOOL known = GetProcessTimes(process, &created, &exited, &kernel, &user);
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return known && running ? (ULONGLONG{created.dwHighDateTime} << 32) | created.dwLowDateTime
                            : kEnding;
}

BOOL CALLBACK CollectMain(HWND window, LPARAM listAddress) {
    if (ClassOf(window) == kMainClass) {
        reinterpret_cast<std::vector<HWND>*>(listAddress)->push_back(window);
    }
    return TRUE;
}

HWND MainWindow() {
    std::vector<HWND> windows;
    EnumWindows(CollectMain, reinterpret_cast<LPARAM>(&windows));
    std::vector<std::pair<ULONGLONG, HWND>> byStart;
    for (HWND window : windows) {
        byStart.emplace_back(ProcessStarted(window), window);
    }
    std::sort(byStart.begin(), byStart.end());
    for (std::size_t i = 0; i < byStart.size(); ++i) {
        windows[i] = byStart[i].second;
    }
    return g_targetIndex < static_cast<int>(windows.size()) ? windows[g_targetIndex] : nullptr;
}

HWND FocusOf(HWND window) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus;
}

struct OwnedSearch {
    HWND owner;
    HWND found;
};

BOOL CALLBACK FindOwned(HWND window, LPARAM searchAddress) {
    auto* search = reinterpret_cast<OwnedSearch*>(searchAddress);
    if (GetWindow(window, GW_OWNER) == search->owner && IsWindowVisible(window) &&
        ClassOf(window) == L"#32770") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND OwnedDialog(HWND owner) {
    OwnedSearch search = {owner, nullptr};
    EnumWindows(FindOwned, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string WindowJson(HWND window) {
    RECT outer, client;
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    return "{\"class\":" + Json(ClassOf(window)) + ",\"title\":" + Json(TextOf(window)) +
           ",\"style\":" + Hex(GetWindowLongW(window, GWL_STYLE)) +
           ",\"exstyle\":" + Hex(GetWindowLongW(window, GWL_EXSTYLE)) +
           ",\"rect\":" + RectJson(outer) + ",\"client\":" + RectJson(client) + ",\"origin\":[" +
           std::to_string(origin.x) + "," + std::to_string(origin.y) + "]" +
           ",\"iconic\":" + (IsIconic(window) ? "true" : "false") + "}";
}

std::string ControlsJson(HWND parent) {
    std::string out = "[";
    for (HWND child : Children(parent)) {
        if (out.size() > 1) {
            out += ",";
        }
        out += "{\"class\":" + Json(ClassOf(child)) +
               ",\"id\":" + std::to_string(GetDlgCtrlID(child)) +
               ",\"text\":" + Json(TextOf(child)) +
               ",\"style\":" + Hex(GetWindowLongW(child, GWL_STYLE)) +
               ",\"exstyle\":" + Hex(GetWindowLongW(child, GWL_EXSTYLE)) +
               ",\"rect\":" + RectJson(ChildRect(parent, child)) + "}";
    }
    return out + "]";
}

int IndexOf(HWND parent, HWND child) {
    const auto children = Children(parent);
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i] == child) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void Print(const std::string& json) {
    std::printf("%s\n", json.c_str());
    std::fflush(stdout);
}

bool Fail(const std::string& what) {
    Print("{\"error\":" + Json(std::wstring(what.begin(), what.end())) + "}");
    return false;
}

// Prints what was read, or the reason a text of it could not be read.
bool PrintRead(const std::string& json) {
    if (!g_readError.empty()) {
        return Fail(g_readError);
    }
    Print(json);
    return true;
}

// Milliseconds left of a wait of `waitMs` begun at tick `start`.
DWORD MsLeft(DWORD start, DWORD waitMs) {
    const DWORD used = GetTickCount() - start;
    return used < waitMs ? waitMs - used : 0;
}

// True once `window`'s thread has answered a message: it is in its message
// loop, not in the middle of a step of its own.
bool Answers(HWND window, DWORD waitMs) {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, waitMs, &ignored) != 0;
}

bool CommandInfo() {
    const HWND main = MainWindow();
    if (!main) {
        return Fail("no window");
    }
    return PrintRead("{\"window\":" + WindowJson(main) + ",\"controls\":" + ControlsJson(main) +
                     ",\"focus\":" + std::to_string(IndexOf(main, FocusOf(main))) +
                     ",\"screen\":[" + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "," +
                     std::to_string(GetSystemMetrics(SM_CYSCREEN)) + "]}");
}

// The shared block the probe DLL reports into, made once and kept.
ProbeReport* SharedProbeReport() {
    static ProbeReport* report = [] {
        const HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                  sizeof(ProbeReport), kProbeMappingName);
        return mapping ? static_cast<ProbeReport*>(
                             MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ProbeReport)))
                       : nullptr;
    }();
    return report;
}

HOOKPROC ProbeProc(const char* name, HMODULE& module) {
    module = LoadLibraryW(L"window_probe.dll");
    return module
               ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, name)))
               : nullptr;
}

bool CommandFonts() {
    const HWND main = MainWindow();
    if (!main) {
        return Fail("no window");
    }
    ProbeReport* report = SharedProbeReport();
    HMODULE probe = nullptr;
    const HOOKPROC hookProc = ProbeProc("ProbeHookProc", probe);
    if (!report || !hookProc) {
        return Fail("no probe");
    }
    report->done = 0;
    const HHOOK hook =
        SetWindowsHookExW(WH_CALLWNDPROC, hookProc, probe, GetWindowThreadProcessId(main, nullptr));
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(main, RegisterWindowMessageW(kProbeMessageName), 0, 0, SMTO_NORMAL,
                        g_limitMs, &ignored);
    UnhookWindowsHookEx(hook);
    if (!report->done) {
        return Fail("probe did not run");
    }
    std::string out = "{\"fonts\":[";
    for (int i = 0; i < report->count; ++i) {
        const ProbedFont& f = report->controls[i];
        out += std::string(i ? "," : "") + "{\"has\":" + (f.hasFont ? "true" : "false") +
               ",\"height\":" + std::to_string(f.font.lfHeight) +
               ",\"width\":" + std::to_string(f.font.lfWidth) +
               ",\"weight\":" + std::to_string(f.font.lfWeight) +
               ",\"charset\":" + std::to_string(f.font.lfCharSet) +
               ",\"italic\":" + std::to_string(f.font.lfItalic) +
               ",\"face\":" + Json(f.font.lfFaceName) + "}";
    }
    Print(out + "]}");
    return true;
}

BOOL CALLBACK ListTopLevel(HWND window, LPARAM listAddress) {
    if (IsWindowVisible(window)) {
        auto* list = reinterpret_cast<std::string*>(listAddress);
        // The title as stored, without asking the window: any program's
        // window is listed, also one that is busy.
        wchar_t title[256] = {};
        InternalGetWindowText(window, title, 256);
        *list += std::string(list->size() > 1 ? "," : "") + "{\"class\":" + Json(ClassOf(window)) +
                 ",\"title\":" + Json(title) + "}";
    }
    return TRUE;
}

bool CommandWindows() {
    std::string list = "[";
    EnumWindows(ListTopLevel, reinterpret_cast<LPARAM>(&list));
    Print("{\"windows\":" + list + "]}");
    return true;
}

// A dialog of the main window, read once it is complete: shown, a control of
// it has the focus, and its modal loop answers.
bool CommandDialog(DWORD waitMs) {
    const DWORD start = GetTickCount();
    const HWND main = MainWindow();
    HWND dialog = nullptr;
    while (main && !(dialog = OwnedDialog(main)) && MsLeft(start, waitMs) > 0) {
        Sleep(kPollMs);
    }
    if (!dialog) {
        return Fail("no dialog within " + std::to_string(waitMs) + " ms");
    }
    while (!IsChild(dialog, FocusOf(dialog)) || !Answers(dialog, MsLeft(start, waitMs))) {
        if (MsLeft(start, waitMs) == 0) {
            return Fail("the dialog was shown but not ready (a control with the focus, its loop "
                        "answering) within " +
                        std::to_string(waitMs) + " ms");
        }
        Sleep(kPollMs);
    }
    RECT owner;
    GetWindowRect(main, &owner);
    HWND focus = FocusOf(dialog);
    return PrintRead("{\"dialog\":" + WindowJson(dialog) + ",\"controls\":" + ControlsJson(dialog) +
                     ",\"focusId\":" + std::to_string(focus ? GetDlgCtrlID(focus) : 0) +
                     ",\"owner\":" + RectJson(owner) + "}");
}

bool CommandResizeClient(int width, int height) {
    const HWND main = MainWindow();
    RECT outer, client;
    GetWindowRect(main, &outer);
    GetClientRect(main, &client);
    const int frameX = (outer.right - outer.left) - client.right;
    const int frameY = (outer.bottom - outer.top) - client.bottom;
    SetWindowPos(main, nullptr, 0, 0, width + frameX, height + frameY,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    Print("{\"ok\":true}");
    return true;
}

// The main window is complete: created, centred and shown, and its thread
// waits for input in its message loop with nothing left to do.
bool CommandWaitReady(DWORD waitMs) {
    const DWORD start = GetTickCount();
    HWND main = nullptr;
    while (!(main = MainWindow()) || !IsWindowVisible(main)) {
        if (MsLeft(start, waitMs) == 0) {
            return Fail("no visible window within " + std::to_string(waitMs) + " ms");
        }
        Sleep(kPollMs);
    }
    DWORD processId = 0;
    GetWindowThreadProcessId(main, &processId);
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId);
    const DWORD idle = process ? WaitForInputIdle(process, MsLeft(start, waitMs)) : WAIT_FAILED;
    if (process) {
        CloseHandle(process);
    }
    if (idle != 0) {
        return Fail("the window's process did not wait for input within " + std::to_string(waitMs) +
                    " ms");
    }
    if (!Answers(main, MsLeft(start, waitMs))) {
        return Fail("the window did not answer within " + std::to_string(waitMs) + " ms");
    }
    Print("{\"readyMs\":" + std::to_string(GetTickCount() - start) + "}");
    return true;
}

// Creates and destroys a window: the session's desktop (Wine's explorer)
// starts now, before the program under test needs it.
bool CommandDesktop() {
    const HWND window = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    if (!window) {
        return Fail("no window could be created: the desktop did not start");
    }
    DestroyWindow(window);
    Print("{\"ok\":true}");
    return true;
}

// The key counter of the probe: armed on the control that has the focus of
// the main window's thread now.
HHOOK g_keyHook = nullptr;

bool CommandKeysArm() {
    const HWND main = MainWindow();
    const HWND target = main ? FocusOf(main) : nullptr;
    ProbeReport* report = SharedProbeReport();
    HMODULE probe = nullptr;
    const HOOKPROC hookProc = ProbeProc("KeyHookProc", probe);
    if (!target || !report || !hookProc) {
        return Fail(!target ? "no control has the focus" : "no probe");
    }
    if (g_keyHook) {
        UnhookWindowsHookEx(g_keyHook);
    }
    report->keyTarget = target;
    report->keyDowns = 0;
    report->chars = 0;
    g_keyHook =
        SetWindowsHookExW(WH_GETMESSAGE, hookProc, probe, GetWindowThreadProcessId(main, nullptr));
    if (!g_keyHook) {
        return Fail("the key hook could not be set");
    }
    Print("{\"ok\":true}");
    return true;
}

bool CommandKeys() {
    const ProbeReport* report = SharedProbeReport();
    if (!report || !g_keyHook) {
        return Fail("the key counter is not armed");
    }
    Print("{\"keyDowns\":" + std::to_string(report->keyDowns) +
          ",\"chars\":" + std::to_string(report->chars) + "}");
    return true;
}

bool CommandKeysDisarm() {
    if (g_keyHook) {
        UnhookWindowsHookEx(g_keyHook);
        g_keyHook = nullptr;
    }
    Print("{\"ok\":true}");
    return true;
}

bool WaitFor(bool wantPresent, DWORD waitMs) {
    for (DWORD waited = 0;; waited += kPollMs) {
        if ((MainWindow() != nullptr) == wantPresent) {
            Print("{\"ok\":true}");
            return true;
        }
        if (waited >= waitMs) {
            return Fail(wantPresent ? "window did not appear" : "window did not go");
        }
        Sleep(kPollMs);
    }
}

// Puts `code` into the input field COUNT times, each time waiting until the
// program has evaluated and emptied it, as a reader pasting codes would.
bool CommandScanLoop(const wchar_t* code, int count, DWORD pauseMs) {
    const HWND main = MainWindow();
    if (!main) {
        return Fail("no window");
    }
    const HWND input = Children(main).at(1);
    for (int i = 0; i < count; ++i) {
        SendMessageW(input, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(code));
        Sleep(pauseMs);
        DWORD waited = 0;
        while (!TextOf(input).empty() || !g_readError.empty()) {
            if (!g_readError.empty() || (waited += kPollMs) > g_limitMs) {
                return Fail(g_readError.empty() ? "scan not evaluated" : g_readError);
            }
            Sleep(kPollMs);
        }
    }
    Print("{\"ok\":true}");
    return true;
}

// Code units given in hex ("d800,41,2c"): any text, unpaired surrogates too.
std::wstring UnitsFromHex(const wchar_t* list) {
    std::wstring text;
    const wchar_t* next = list;
    while (*next) {
        wchar_t* end = nullptr;
        const unsigned long unit = std::wcstoul(next, &end, 16);
        if (end == next) {
            break;
        }
        text.push_back(static_cast<wchar_t>(unit));
        next = *end == L',' ? end + 1 : end;
    }
    return text;
}

bool CommandClipboard(const std::wstring& text) {
    if (!OpenClipboard(nullptr)) {
        return Fail("clipboard busy");
    }
    EmptyClipboard();
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
    Print("{\"ok\":true}");
    return true;
}

// Starts a program and reports the milliseconds until a window of `className`
// exists, for the start-up benchmark.
bool CommandLaunchTime(const wchar_t* program, const wchar_t* className) {
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\"";
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return Fail("cannot start");
    }
    const DWORD began = GetTickCount();
    while (!FindWindowW(className, nullptr)) {
        if (MsLeft(began, g_limitMs) == 0) {
            TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            return Fail("no window within " + std::to_string(g_limitMs) + " ms");
        }
        Sleep(0);
    }
    QueryPerformanceCounter(&now);
    const double ms = 1000.0 * double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    PostMessageW(FindWindowW(className, nullptr), WM_CLOSE, 0, 0);
    WaitForSingleObject(process.hProcess, g_limitMs);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Print("{\"firstWindowMs\":" + std::to_string(ms) + "}");
    return true;
}

// Types COUNT characters into the input field (a digit, then Backspace, so
// each one changes the text) and reports the mean round trip of one.
bool CommandKeystrokeTime(int count) {
    const HWND main = MainWindow();
    if (!main) {
        return Fail("no window");
    }
    const HWND input = Children(main).at(1);
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < count; ++i) {
        SendMessageW(input, WM_CHAR, (i % 2) ? VK_BACK : L'7', 1);
    }
    QueryPerformanceCounter(&now);
    const double us =
        1e6 * double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart) / count;
    Print("{\"keystrokeUs\":" + std::to_string(us) + "}");
    return true;
}

// Puts CODE into the input field and ends its countdown at once (any
// WM_TIMER evaluates the field), COUNT times PAUSE_MS apart; reports the
// time from the end of a scan to an empty, focused field with the verdict
// shown and its sound started: the time the reader must wait for.
bool CommandEvaluateTime(const wchar_t* code, int count, DWORD pauseMs) {
    const HWND main = MainWindow();
    if (!main || count <= 0) {
        return Fail("no window");
    }
    const HWND input = Children(main).at(1);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        SendMessageW(input, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(code));
        DWORD_PTR result = 0;
        QueryPerformanceCounter(&start);
        SendMessageTimeoutW(main, WM_TIMER, 0, 0, SMTO_NORMAL, g_limitMs, &result);
        QueryPerformanceCounter(&end);
        ms.push_back(1e3 * double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart));
        Sleep(pauseMs);
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double p) { return ms[static_cast<std::size_t>(p * (ms.size() - 1))]; };
    Print("{\"p50Ms\":" + std::to_string(at(0.5)) + ",\"p99Ms\":" + std::to_string(at(0.99)) +
          ",\"maxMs\":" + std::to_string(ms.back()) + "}");
    return true;
}

// Asks the window for an answer (WM_NULL) every few milliseconds for MS
// milliseconds and reports the longest wait: how responsive the window was.
bool CommandPingMax(DWORD ms) {
    const HWND main = MainWindow();
    if (!main) {
        return Fail("no window");
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    double longest = 0;
    const DWORD until = GetTickCount() + ms;
    while (GetTickCount() < until) {
        DWORD_PTR result = 0;
        QueryPerformanceCounter(&start);
        SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, g_limitMs, &result);
        QueryPerformanceCounter(&end);
        longest = std::max(longest, 1e3 * double(end.QuadPart - start.QuadPart) /
                                        double(frequency.QuadPart));
        Sleep(kPollMs);
    }
    Print("{\"maxMs\":" + std::to_string(longest) + "}");
    return true;
}

// Shows a window of its own and makes it the foreground one, keeping it until
// another window takes the foreground back (the click a case makes) or MS
// milliseconds have passed.
bool CommandStealFocus(DWORD ms) {
    const HWND other =
        CreateWindowExW(0, L"Static", L"other", WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 0, 100, 60,
                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(other);
    SetActiveWindow(other);
    Print("{\"ok\":true}");
    const DWORD start = GetTickCount();
    MSG message;
    bool held = false;
    while (MsLeft(start, ms) > 0) {
        const bool foreground = GetForegroundWindow() == other;
        if (held && !foreground) {
            break;
        }
        held = held || foreground;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        Sleep(kPollMs);
    }
    DestroyWindow(other);
    return true;
}

// Runs the command groups of one command line; false at the first failure.
bool RunCommands(int argc, wchar_t** argv) {
    g_targetIndex = 0;
    bool ok = true;
    for (int i = 0; i < argc && ok; ++i) {
        g_readError.clear();
        const std::wstring command = argv[i];
        const auto number = [&](int k) {
            return static_cast<int>(std::wcstol(argv[i + k], nullptr, 10));
        };
        const auto need = [&](int k) { return i + k < argc; };
        const HWND main = MainWindow();
        if (command == L"limit" && need(1)) {
            g_limitMs = static_cast<DWORD>(number(1));
            i += 1;
        } else if (command == L"target" && need(1)) {
            g_targetIndex = number(1);
            Print("{\"ok\":true}");
            i += 1;
        } else if (command == L"scan-loop" && need(3)) {
            ok = CommandScanLoop(argv[i + 1], number(2), number(3));
            i += 3;
        } else if (command == L"wait-ready" && need(1)) {
            ok = CommandWaitReady(number(1));
            i += 1;
        } else if (command == L"desktop") {
            ok = CommandDesktop();
        } else if (command == L"keys-arm") {
            ok = CommandKeysArm();
        } else if (command == L"keys") {
            ok = CommandKeys();
        } else if (command == L"keys-disarm") {
            ok = CommandKeysDisarm();
        } else if (command == L"wait-window" && need(1)) {
            ok = WaitFor(true, number(1));
            i += 1;
        } else if (command == L"wait-gone" && need(1)) {
            ok = WaitFor(false, number(1));
            i += 1;
        } else if (command == L"info") {
            ok = CommandInfo();
        } else if (command == L"windows") {
            ok = CommandWindows();
        } else if (command == L"fonts") {
            ok = CommandFonts();
        } else if (command == L"dialog" && need(1)) {
            ok = CommandDialog(number(1));
            i += 1;
        } else if (command == L"resize-client" && need(2)) {
            ok = CommandResizeClient(number(1), number(2));
            i += 2;
        } else if (command == L"show" && need(1)) {
            ShowWindow(main, number(1));
            Print("{\"ok\":true}");
            i += 1;
        } else if (command == L"click" && need(1)) {
            const auto children = Children(main);
            const int index = number(1);
            ok = index >= 0 && index < static_cast<int>(children.size()) &&
                 PostMessageW(children[index], BM_CLICK, 0, 0);
            Print(ok ? "{\"ok\":true}" : "{\"error\":\"no such control\"}");
            i += 1;
        } else if (command == L"settext" && need(1)) {
            SendMessageW(Children(main).at(1), WM_SETTEXT, 0,
                         reinterpret_cast<LPARAM>(argv[i + 1]));
            Print("{\"ok\":true}");
            i += 1;
        } else if (command == L"settext-units" && need(1)) {
            const std::wstring text = UnitsFromHex(argv[i + 1]);
            SendMessageW(Children(main).at(1), WM_SETTEXT, 0,
                         reinterpret_cast<LPARAM>(text.c_str()));
            Print("{\"ok\":true}");
            i += 1;
        } else if (command == L"clipboard" && need(1)) {
            ok = CommandClipboard(argv[i + 1]);
            i += 1;
        } else if (command == L"settext-repeat" && need(2)) {
            const std::wstring text(number(2), argv[i + 1][0]);
            SendMessageW(Children(main).at(1), WM_SETTEXT, 0,
                         reinterpret_cast<LPARAM>(text.c_str()));
            Print("{\"ok\":true}");
            i += 2;
        } else if (command == L"dialog-set" && need(2)) {
            SendMessageW(GetDlgItem(OwnedDialog(main), number(1)), WM_SETTEXT, 0,
                         reinterpret_cast<LPARAM>(argv[i + 2]));
            Print("{\"ok\":true}");
            i += 2;
        } else if (command == L"dialog-press" && need(1)) {
            PostMessageW(GetDlgItem(OwnedDialog(main), number(1)), BM_CLICK, 0, 0);
            Print("{\"ok\":true}");
            i += 1;
        } else if (command == L"close") {
            PostMessageW(main, WM_CLOSE, 0, 0);
            Print("{\"ok\":true}");
        } else if (command == L"launch-time" && need(2)) {
            ok = CommandLaunchTime(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (command == L"keystroke-time" && need(1)) {
            ok = CommandKeystrokeTime(number(1));
            i += 1;
        } else if (command == L"ping-max" && need(1)) {
            ok = CommandPingMax(number(1));
            i += 1;
        } else if (command == L"evaluate-time" && need(3)) {
            ok = CommandEvaluateTime(argv[i + 1], number(2), number(3));
            i += 3;
        } else if (command == L"load-library" && need(1)) {
            ok = LoadLibraryW(argv[i + 1]) != nullptr;
            Print(ok ? "{\"ok\":true}" : "{\"error\":\"not loaded\"}");
            i += 1;
        } else if (command == L"steal-focus" && need(1)) {
            ok = CommandStealFocus(number(1));
            i += 1;
        } else {
            ok = Fail("unknown command");
        }
    }
    return ok;
}

std::wstring WordFromHex(const std::string& word) {
    std::wstring text;
    if (word == "-") {
        return text;
    }
    for (std::size_t i = 0; i + 4 <= word.size(); i += 4) {
        const unsigned low = std::stoul(word.substr(i, 2), nullptr, 16);
        const unsigned high = std::stoul(word.substr(i + 2, 2), nullptr, 16);
        text.push_back(static_cast<wchar_t>(low | high << 8));
    }
    return text;
}

bool ReadRequest(std::string& line) {
    line.clear();
    char chunk[4096];
    while (std::fgets(chunk, sizeof chunk, stdin)) {
        line += chunk;
        if (!line.empty() && line.back() == '\n') {
            return true;
        }
    }
    return !line.empty();
}

int Serve() {
    std::string line;
    while (ReadRequest(line)) {
        std::vector<std::wstring> words;
        std::size_t start = 0;
        while ((start = line.find_first_not_of(" \r\n", start)) != std::string::npos) {
            const std::size_t end = line.find_first_of(" \r\n", start);
            words.push_back(WordFromHex(line.substr(start, end - start)));
            start = end;
        }
        std::vector<wchar_t*> args;
        for (std::wstring& word : words) {
            args.push_back(word.data());
        }
        const bool ok = RunCommands(static_cast<int>(args.size()), args.data());
        Print(ok ? "{\"served\":true}" : "{\"served\":false}");
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wstring(argv[1]) == L"serve") {
        return Serve();
    }
    return RunCommands(argc - 1, argv + 1) ? 0 : 1;
}
