// The scan interval: its range rule and its key in setting.ini.
#include "settings/scan_interval.h"

#include "common/app_state.h"
#include "common/module_path.h"
#include "common/platform.h"
#include "base/text.h"

#include <algorithm>
#include <limits>

std::uint32_t NormalizeScanInterval(std::uint32_t value) {
    if (value < kMinScanIntervalMs || value > kMaxScanIntervalMs) {
        return kDefaultScanIntervalMs;
    }
    return value;
}

void LoadScanInterval() {
    const auto path = BuildModuleFilePath(kSettingsFileName);
    if (!path) {
        return; // the state keeps its default
    }
    const std::uint32_t stored =
        ReadIniInt(kSettingsSection, kIntervalKey, kDefaultScanIntervalMs, *path);
    g_scanState.scanIntervalMs = NormalizeScanInterval(stored);
}

void SaveScanInterval() {
    const auto path = BuildModuleFilePath(kSettingsFileName);
    if (!path) {
        return;
    }
    WriteIniString(kSettingsSection, kIntervalKey, FormatDecimal(g_scanState.scanIntervalMs),
                   *path);
}

std::int32_t ParseIntervalText(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulate in 64 bits and stop growing once past the 32-bit range.
    constexpr std::int64_t kBeyond = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 2;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        magnitude = std::min<std::int64_t>(magnitude * 10 + (text[i] - u'0'), kBeyond);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}
