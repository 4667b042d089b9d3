// View Log: the log brought up to date, then opened in the desktop's viewer.
#include "eventlog/log_viewer_win32.h"

#include "common/module_path.h"
#include "os/win32_text.h"
#include "eventlog/event_log.h"
#include "os/file_io.h"
#include "eventlog/writer/log_writer.h"

#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

namespace {

bool LogIsReadable(const std::u16string& path) {
    OpenResult result = OpenResult::Failed;
    const FileId file = OpenReadShared(path, result);
    if (file == kNoFile) {
        return false;
    }
    CloseFileId(file);
    return true;
}

// The path in double quotes, within the shell's buffer. A path too long for it
// is tried in its short (8.3) form; a cut path is never handed on.
std::optional<std::wstring> QuotePathForShell(const std::u16string& path) {
    std::wstring wide = ToWide(path);
    if (wide.size() + 3 > kQuotedPathCapacity) {
        const DWORD needed = GetShortPathNameW(wide.c_str(), nullptr, 0);
        if (needed == 0) {
            return std::nullopt;
        }
        std::vector<wchar_t> shortPath(needed);
        const DWORD length = GetShortPathNameW(wide.c_str(), shortPath.data(), needed);
        if (length == 0 || length >= needed) {
            return std::nullopt;
        }
        wide.assign(shortPath.data(), length);
        if (wide.size() + 3 > kQuotedPathCapacity) {
            return std::nullopt;
        }
    }
    return L"\"" + wide + L"\"";
}

// View Log clicks waiting for the log (a second click may come meanwhile).
int g_viewerWaits = 0;

// Waits for the log with the wait cursor shown, when there is a wait at all.
bool WaitForLog(const LogCatchUp& request, ResponsiveWait wait) {
    if (LogCaughtUp(request)) {
        return true;
    }
    ++g_viewerWaits;
    const HCURSOR before = SetCursor(WaitCursor());
    const bool waited = wait([&] { return LogCaughtUp(request); });
    if (--g_viewerWaits == 0) {
        SetCursor(before);
    }
    return waited;
}

} // namespace

bool LogViewerWaiting() {
    return g_viewerWaits > 0;
}

HCURSOR WaitCursor() {
    return LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)); // IDC_WAIT
}

LRESULT ShowLogFile(HWND mainWindow, HWND inputEdit, ResponsiveWait wait) {
    // The viewer shows every line so far; the window stays responsive (a scan
    // may even complete) while the log catches up.
    const LogCatchUp request = RequestLogCatchUp();
    if (!WaitForLog(request, wait) || !IsWindow(mainWindow)) {
        return 0;
    }
    const auto path = BuildModuleFilePath(kLogFileName);
    if (path) {
        const auto quoted = LogIsReadable(*path) ? QuotePathForShell(*path) : std::nullopt;
        if (quoted) {
            ShellExecuteW(mainWindow, L"open", quoted->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        } else {
            MessageBoxW(mainWindow, kNoLogText, kNoLogCaption, MB_ICONERROR | MB_OK);
        }
    }
    SetFocus(inputEdit);
    return 0;
}
