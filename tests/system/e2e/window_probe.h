// Shared between the window inspector and its probe DLL. The probe runs inside
// Quorvel's process, loaded by a message hook, and reports through a named
// shared memory block what only that process can see: each control's font,
// and which keys its thread has taken from its queue for one window.
#pragma once

#include <windows.h>

inline constexpr const wchar_t* kProbeMappingName = L"Local\\QuorvelWindowProbe";
inline constexpr const wchar_t* kProbeMessageName = L"QuorvelFontProbe";
inline constexpr int kProbeMaxControls = 16;

struct ProbedFont {
    HWND control;
    int hasFont; // WM_GETFONT gave a font
    LOGFONTW font;
};

struct ProbeReport {
    int done;
    int count;
    ProbedFont controls[kProbeMaxControls];
    // The window whose keys are counted, and the keys taken for it so far.
    HWND keyTarget;
    LONG keyDowns;
    LONG chars;
};
