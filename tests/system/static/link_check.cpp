// A program of one library, linked whole with only what it declares it
// stands on: a call from it to a folder above fails to link. The station's
// platform operations, which its front end defines, are defined here as
// nothing, as a front end of no window.
#include "common/platform.h"

std::u16string GetControlText(WindowHandle) {
    return {};
}
void SetControlText(WindowHandle, std::u16string_view) {}
void StopScanTimer(WindowHandle) {}
void PlayVerdictSound(int) {}
void GiveFocus(WindowHandle) {}
std::optional<std::u16string> GetExecutablePath() {
    return std::nullopt;
}
std::uint32_t ReadIniInt(std::u16string_view, std::u16string_view, std::int32_t fallback,
                         std::u16string_view) {
    return static_cast<std::uint32_t>(fallback);
}
void WriteIniString(std::u16string_view, std::u16string_view, std::u16string_view,
                    std::u16string_view) {}
LocalTime ReadLocalTime() {
    return {};
}

int main() {
    return 0;
}
