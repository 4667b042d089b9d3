// The recording front end of the tests.
#include "tests/support/fake_platform.h"

#include "common/app_state.h"
#include "eventlog/event_log.h"

#include <cstdlib>

FakePlatform g_fake;

namespace {

std::u16string IniKey(std::u16string_view section, std::u16string_view key) {
    return std::u16string(section) + u"/" + std::u16string(key);
}

void Record(const char* operation, std::u16string_view text = {}) {
    g_fake.calls.push_back({operation, std::u16string(text)});
    if (g_fake.onCall) {
        g_fake.onCall(g_fake.calls.back());
    }
}

// Shows `text` in what the window shows as `shown`, and records it.
void Show(const char* operation, std::u16string& shown, std::u16string_view text) {
    shown = std::u16string(text);
    Record(operation, text);
}

} // namespace

void ResetFakeWorld(const std::u16string& executablePath) {
    g_fake = FakePlatform{};
    g_fake.executablePath = executablePath;
    g_scanState = ScanState{};
    DiscardPendingLogLines();
    UseLogFiles(StationLogFiles()); // as a start finds the log beside the exe
}

std::u16string VerdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::Accepted:
        return u"Accepted";
    case Verdict::Mismatch:
        return u"Mismatch";
    case Verdict::DoubleRead:
        return u"DoubleRead";
    case Verdict::Ignored:
        return u"Ignored";
    }
    return {};
}

std::u16string ReadScanField() {
    return g_fake.scanField;
}

void ClearScanField() {
    Show("ClearScanField", g_fake.scanField, u"");
}

void FocusScanField() {
    Record("FocusScanField");
}

void ShowReference(std::u16string_view reference) {
    Show("ShowReference", g_fake.reference, reference);
}

void ShowGoodCount(std::u16string_view count) {
    Show("ShowGoodCount", g_fake.goodCount, count);
}

void ShowErrorCount(std::u16string_view count) {
    Show("ShowErrorCount", g_fake.errorCount, count);
}

void StopScanTimer() {
    Record("StopScanTimer");
}

void PlayVerdictSound(Verdict verdict) {
    Record("PlayVerdictSound", VerdictName(verdict));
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
