// The single record of the main window's state. Portable: never includes
// windows.h.
#pragma once

#include "common/window_handles.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::uint32_t kDefaultScanIntervalMs = 800;
// The only timer: the scan countdown of the main window.
inline constexpr unsigned kScanTimerId = 0;

// The four value controls, in the rows of the four captions.
struct ValueFields {
    WindowHandle inputEdit = nullptr;
    WindowHandle referenceValue = nullptr;
    WindowHandle countValue = nullptr;
    WindowHandle errorValue = nullptr;
};

struct MainWindowState {
    std::array<WindowHandle, 4> captionLabels{}; // "Input", "Source", "Count", "Error"
    ValueFields valueFields;
    WindowHandle resetButton = nullptr;
    WindowHandle viewLogButton = nullptr;
    WindowHandle intervalButton = nullptr;
    FontHandle controlFont = nullptr; // none until the first layout
    std::int32_t goodCount = 0;
    std::int32_t errorCount = 0;
    std::u16string reference; // the batch's reference scan, kept whole
    bool suppressEditNotify = false;
    std::uint32_t scanIntervalMs = kDefaultScanIntervalMs;
};

// The one record, for the life of the process.
extern MainWindowState g_mainWindow;
