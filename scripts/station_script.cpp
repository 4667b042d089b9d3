// A scripted session of the station's portable core, as the window would
// drive it, under a clock that stands still: it writes the log and names the
// setting the core saves, so that two builds of the sources can be held to
// the same bytes (scripts/same-outputs.sh). It is its own front end: the
// platform operations are defined here, as the window's would be.
//
//   station_script FOLDER
#include "common/app_state.h"
#include "common/platform.h"
#include "eventlog/event_log.h"
#include "scan/scan_batch.h"
#include "settings/scan_interval.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

std::u16string g_folder;
// What the window would show.
std::u16string g_scanField, g_reference, g_goodCount, g_errorCount;
std::u16string g_setting;

std::string Narrow(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        out += static_cast<char>(c < 0x80 ? c : '?');
    }
    return out;
}

void Scan(std::u16string_view code) {
    g_scanField = std::u16string(code);
    EvaluateScan();
}

} // namespace

std::u16string ReadScanField() {
    return g_scanField;
}
void ClearScanField() {
    g_scanField.clear();
}
void FocusScanField() {}
void ShowReference(std::u16string_view reference) {
    g_reference = std::u16string(reference);
}
void ShowGoodCount(std::u16string_view count) {
    g_goodCount = std::u16string(count);
}
void ShowErrorCount(std::u16string_view count) {
    g_errorCount = std::u16string(count);
}
void StopScanTimer() {}
void PlayVerdictSound(Verdict) {}
std::optional<std::u16string> GetExecutablePath() {
    return g_folder + u"/Quorvel.exe";
}
std::uint32_t ReadIniInt(std::u16string_view, std::u16string_view, std::int32_t fallback,
                         std::u16string_view) {
    return static_cast<std::uint32_t>(fallback);
}
void WriteIniString(std::u16string_view section, std::u16string_view key, std::u16string_view value,
                    std::u16string_view path) {
    g_setting += u"[" + std::u16string(section) + u"] " + std::u16string(key) + u"=" +
                 std::u16string(value) + u" in " +
                 std::u16string(path.substr(path.find_last_of(u'/') + 1)) + u"\n";
}
LocalTime ReadLocalTime() {
    return {2024, 1, 2, 10, 5, 30};
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: station_script FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    g_folder.assign(folder.begin(), folder.end());
    LoadScanInterval();
    UseLogFiles(StationLogFiles());
    const std::u16string scans[] = {u"4901234567894",
                                    u"4901234567894",
                                    u"4901234567893",
                                    u"49012",
                                    u"49012345678944901234567894",
                                    u"4901234567894X",
                                    u"",
                                    u"a,b,\"c\"",
                                    u"=1+2",
                                    u"\u691c\u67fb\u3001\u4e00",
                                    std::u16string(300, u'7'),
                                    u"4901234567894"};
    for (const std::u16string& scan : scans) {
        Scan(scan);
    }
    ResetBatch();
    Scan(u"");
    Scan(u"123");
    Scan(u"");
    g_scanState.scanIntervalMs = 1500;
    SaveScanInterval();
    PrependLogLine(ComposeLogLine(LogLineKind::Exit, {}, {}, FormatTimestamp()));
    std::ofstream(folder + "/setting.txt") << Narrow(g_setting);
    std::printf("counts %d %d, reference %s\n", g_scanState.goodCount, g_scanState.errorCount,
                Narrow(g_scanState.reference).c_str());
    return 0;
}
