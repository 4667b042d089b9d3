// The Interval dialog: the typed number, to be normalised by its caller.
#include "settings/interval_dialog_win32.h"

#include "common/app_state.h"
#include "os/win32_text.h"
#include "base/text.h"
#include "resources/resource.h"
#include "settings/scan_interval.h"

#include <cstdint>
#include <vector>

namespace {

// The dialog's own field, which only it knows: its text as the platform
// has it.
std::u16string FieldText(HWND field) {
    const int length = GetWindowTextLengthW(field);
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
    const int copied = GetWindowTextW(field, buffer.data(), static_cast<int>(buffer.size()));
    return FromWide(buffer.data(), static_cast<std::size_t>(copied > 0 ? copied : 0));
}

constexpr INT_PTR kDialogOk = 1;
constexpr INT_PTR kDialogCancel = 2;

INT_PTR OnIntervalInit(HWND dialog, LPARAM cellAddress) {
    SetWindowLongPtrW(dialog, GWLP_USERDATA, cellAddress);
    CenterInOwner(dialog);
    const auto* cell = reinterpret_cast<const std::uint32_t*>(cellAddress);
    const HWND field = GetDlgItem(dialog, IDC_INTERVAL_VALUE);
    SendMessageW(field, EM_LIMITTEXT, kIntervalTextLimit, 0);
    SetWindowTextW(field, ToWide(FormatDecimal(*cell)).c_str());
    return TRUE;
}

INT_PTR OnIntervalOk(HWND dialog) {
    auto* cell = reinterpret_cast<std::uint32_t*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
    // Read whole, whatever was pasted; the number is converted as typed.
    const std::u16string text = FieldText(GetDlgItem(dialog, IDC_INTERVAL_VALUE));
    *cell = static_cast<std::uint32_t>(ParseIntervalText(text));
    EndDialog(dialog, kDialogOk);
    return TRUE;
}

INT_PTR OnIntervalCancel(HWND dialog) {
    EndDialog(dialog, kDialogCancel);
    return TRUE;
}

INT_PTR RouteIntervalMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnIntervalInit(dialog, lParam);
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            return OnIntervalOk(dialog);
        case IDCANCEL:
            return OnIntervalCancel(dialog);
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

} // namespace

LRESULT EditScanInterval(HWND mainWindow) {
    std::uint32_t cell = g_scanState.scanIntervalMs;
    const INT_PTR result =
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_INTERVAL), mainWindow,
                        IntervalDialogProc, reinterpret_cast<LPARAM>(&cell));
    if (result == kDialogOk) {
        g_scanState.scanIntervalMs = NormalizeScanInterval(cell);
    }
    return 0;
}

INT_PTR CALLBACK IntervalDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return RouteIntervalMessage(dialog, message, wParam, lParam);
    } catch (...) {
        return FALSE;
    }
}

void CenterInOwner(HWND dialog) {
    RECT owner = {};
    RECT self = {};
    GetWindowRect(GetWindow(dialog, GW_OWNER), &owner);
    GetWindowRect(dialog, &self);
    const int ownerWidth = owner.right - owner.left;
    const int ownerHeight = owner.bottom - owner.top;
    const int width = self.right - self.left;
    const int height = self.bottom - self.top;
    if (width < ownerWidth && height < ownerHeight) {
        MoveWindow(dialog, owner.left + (ownerWidth - width) / 2,
                   owner.top + (ownerHeight - height) / 2, width, height, TRUE);
    }
}
