// A recording stand-in for what the core asks of its front end. It keeps
// what the window would show, by intent (the scan field, Source, Count,
// Error), and a trace of every call in order.
#pragma once

#include "common/platform.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

struct FakeCall {
    std::string operation; // "ClearScanField", "ShowGoodCount", "PlayVerdictSound", ...
    std::u16string text;   // the text shown, or the verdict's name
};

struct FakePlatform {
    std::u16string scanField;  // what the reader typed, until the core clears it
    std::u16string reference;  // Source, as shown
    std::u16string goodCount;  // Count
    std::u16string errorCount; // Error
    std::vector<FakeCall> calls;
    std::optional<std::u16string> executablePath;
    LocalTime now{2020, 9, 17, 10, 5, 30};
    // Called as each call is recorded, to look at the world at that moment.
    std::function<void(const FakeCall&)> onCall;
    // INI files as path -> "section/key" -> value text.
    std::map<std::u16string, std::map<std::u16string, std::u16string>> ini;
};

extern FakePlatform g_fake;

// Fresh fake and fresh core state.
void ResetFakeWorld(const std::u16string& executablePath);
// The name the fake records a verdict's sound by.
std::u16string VerdictName(Verdict verdict);
