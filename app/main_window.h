// The main window: program entry, class, message loop, controls and routing.
// Win32 only; the layout arithmetic is in main_layout.h.
#pragma once

#include <windows.h>

#include <functional>

inline constexpr int kMainWindowWidth = 800;
inline constexpr int kMainWindowHeight = 600;
inline constexpr int kResourceTextCapacity = 260;

bool CreateMainWindow(int showCommand);
void RegisterMainClass(const wchar_t* className);
int RunMessageLoop();
// One message of the thread, as the main loop handles it.
void DispatchLoopMessage(const MSG& message);
// Handles the thread's messages until `done` is true: a wait that keeps the
// window responsive. False when the quit message came first (it is posted
// again for the main loop).
bool PumpMessagesUntil(const std::function<bool()>& done);

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT OnMainCreate(HWND window);
LRESULT OnMainDestroy();
LRESULT LayoutMainControls(HWND window);
