// The main window: program entry, class, message loop, controls and routing.
// Win32 only; the layout arithmetic is in main_layout.h.
#pragma once

#include <windows.h>

inline constexpr int kMainWindowWidth = 800;
inline constexpr int kMainWindowHeight = 600;
inline constexpr int kResourceTextCapacity = 260;

bool CreateMainWindow(int showCommand);
void RegisterMainClass(const wchar_t* className);
int RunMessageLoop();

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT OnMainCreate(HWND window);
LRESULT OnMainDestroy();
LRESULT LayoutMainControls(HWND window);
