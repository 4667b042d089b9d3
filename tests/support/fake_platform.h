// A recording stand-in for what the core asks of its front end. Its controls
// are told apart by the handles of the main window's state; the fake keeps
// each control's text and a trace of every call in order.
#pragma once

#include "common/platform.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

struct FakeCall {
    std::string operation; // "SetText", "StopTimer", "Sound", "Focus", ...
    WindowHandle window;
    std::u16string text; // the text set, or the sound id in decimal
    bool suppressed;     // suppressEditNotify at the time of the call
};

struct FakePlatform {
    std::map<WindowHandle, std::u16string> texts;
    std::vector<FakeCall> calls;
    std::optional<std::u16string> executablePath;
    LocalTime now{2020, 9, 17, 10, 5, 30};
    // Called as a control's text is set, to look at the world at that moment.
    std::function<void(WindowHandle)> onSetText;
    // INI files as path -> "section/key" -> value text.
    std::map<std::u16string, std::map<std::u16string, std::u16string>> ini;
};

extern FakePlatform g_fake;

// Fresh fake and fresh main window state with distinct control handles.
void ResetFakeWorld(const std::u16string& executablePath);
WindowHandle FakeHandle(int id);
