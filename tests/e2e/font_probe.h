// Shared between the window inspector and its probe DLL: the probe runs inside
// Quorvel's process (loaded by a message hook) and reports each control's
// font through a named shared memory block.
#pragma once

#include <windows.h>

inline constexpr const wchar_t* kProbeMappingName = L"Local\\QuorvelFontProbe";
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
};
