// The platform operations for command-line tools on POSIX: real time and
// executable path; there are no windows.
#include "common/platform.h"

#include <ctime>
#include <limits.h>
#include <unistd.h>

std::u16string ReadScanField() {
    return {};
}
void ClearScanField() {}
void FocusScanField() {}
void ShowReference(std::u16string_view) {}
void ShowGoodCount(std::u16string_view) {}
void ShowErrorCount(std::u16string_view) {}
void StopScanTimer() {}
void PlayVerdictSound(Verdict) {}

std::optional<std::u16string> GetExecutablePath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return std::nullopt;
    }
    // Paths here are ASCII; the tools run from the build tree.
    return std::u16string(path, path + length);
}

std::uint32_t ReadIniInt(std::u16string_view, std::u16string_view, std::int32_t fallback,
                         std::u16string_view) {
    return static_cast<std::uint32_t>(fallback);
}

void WriteIniString(std::u16string_view, std::u16string_view, std::u16string_view,
                    std::u16string_view) {}

LocalTime ReadLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}
