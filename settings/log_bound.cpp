// The optional bound of the log's size, read from the setting file.
#include "settings/log_bound.h"

#include "common/module_path.h"
#include "common/platform.h"
#include "settings/scan_interval.h"

#include <limits>

std::uint64_t LogBoundBytes(std::uint32_t storedMegabytes) {
    // The platform reads "-5" as a huge unsigned number: malformed, not huge.
    if (storedMegabytes > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        return 0;
    }
    return storedMegabytes * kBytesPerMegabyte;
}

std::uint64_t LoadLogBound() {
    const auto path = BuildModuleFilePath(kSettingsFileName);
    if (!path) {
        return 0;
    }
    return LogBoundBytes(ReadIniInt(kSettingsSection, kLogBoundKey, 0, *path));
}
