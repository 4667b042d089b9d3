// The window's own record: its controls and their font, which only the
// front end knows, and whether the field's change is the window's own.
// What the core keeps between scans is common/app_state.h.
#pragma once

#include "app/window_handles.h"

#include <array>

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
    // Set while the window itself changes the input field's text, so that
    // the change neither starts nor stops a scan's countdown.
    bool suppressEditNotify = false;
};

// The one record, for the life of the process.
extern MainWindowState g_mainWindow;
