#include "tests/support/fake_platform.h"

#include "common/app_state.h"

#include "base/text.h"

#include "eventlog/event_log.h"

#include <cstdlib>

FakePlatform g_fake;

namespace {

std::u16string IniKey(std::u16string_view section, std::u16string_view key) {
    return std::u16string(section) + u"/" + std::u16string(key);
}

void Record(const char* operation, WindowHandle window, std::u16string text = {}) {
    g_fake.calls.push_back({operation, window, std::move(text), g_mainWindow.suppressEditNotify});
}

} // namespace

WindowHandle FakeHandle(int id) {
    return reinterpret_cast<WindowHandle>(static_cast<std::intptr_t>(id));
}

void ResetFakeWorld(const std::u16string& executablePath) {
    g_fake = FakePlatform{};
    g_fake.executablePath = executablePath;
    g_mainWindow = MainWindowState{};
    for (int i = 0; i < 4; ++i) {
        g_mainWindow.captionLabels[i] = FakeHandle(10 + i);
    }
    g_mainWindow.valueFields = {FakeHandle(20), FakeHandle(21), FakeHandle(22), FakeHandle(23)};
    g_mainWindow.resetButton = FakeHandle(30);
    g_mainWindow.viewLogButton = FakeHandle(31);
    g_mainWindow.intervalButton = FakeHandle(32);
    DiscardPendingLogLines();
    UseLogFiles(StationLogFiles()); // as a start finds the log beside the exe
}

namespace {

// The fake's controls: what the window would show, told apart by their
// handles in the main window's state.
void SetText(WindowHandle control, std::u16string_view text) {
    g_fake.texts[control] = std::u16string(text);
    Record("SetText", control, std::u16string(text));
    if (g_fake.onSetText) {
        g_fake.onSetText(control);
    }
}

} // namespace

std::u16string ReadScanField() {
    return g_fake.texts[g_mainWindow.valueFields.inputEdit];
}

void ClearScanField() {
    g_mainWindow.suppressEditNotify = true;
    SetText(g_mainWindow.valueFields.inputEdit, u"");
    g_mainWindow.suppressEditNotify = false;
}

void FocusScanField() {
    Record("Focus", g_mainWindow.valueFields.inputEdit);
}

void ShowReference(std::u16string_view reference) {
    SetText(g_mainWindow.valueFields.referenceValue, reference);
}

void ShowGoodCount(std::u16string_view count) {
    SetText(g_mainWindow.valueFields.countValue, count);
}

void ShowErrorCount(std::u16string_view count) {
    SetText(g_mainWindow.valueFields.errorValue, count);
}

void StopScanTimer(WindowHandle mainWindow) {
    Record("StopTimer", mainWindow);
}

void PlayVerdictSound(int soundResourceId) {
    Record("Sound", nullptr, FormatDecimal(soundResourceId));
}

std::optional<std::u16string> GetExecutablePath() {
    return g_fake.executablePath;
}

std::uint32_t ReadIniInt(std::u16string_view section, std::u16string_view key,
                         std::int32_t fallback, std::u16string_view path) {
    const auto file = g_fake.ini.find(std::u16string(path));
    if (file == g_fake.ini.end()) {
        return static_cast<std::uint32_t>(fallback);
    }
    const auto value = file->second.find(IniKey(section, key));
    if (value == file->second.end()) {
        return static_cast<std::uint32_t>(fallback);
    }
    std::string digits(value->second.begin(), value->second.end());
    return static_cast<std::uint32_t>(std::strtol(digits.c_str(), nullptr, 10));
}

void WriteIniString(std::u16string_view section, std::u16string_view key, std::u16string_view value,
                    std::u16string_view path) {
    g_fake.ini[std::u16string(path)][IniKey(section, key)] = std::u16string(value);
}

LocalTime ReadLocalTime() {
    return g_fake.now;
}
