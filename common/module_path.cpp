// Files beside the executable: log and settings live there whatever the
// current folder is.
#include "common/module_path.h"

#include "common/platform.h"

std::optional<std::u16string> JoinBesideFile(std::u16string_view exePath,
                                             std::u16string_view name) {
    // Drive and directory end at the last separator; both kinds occur on Windows.
    const auto separator = exePath.find_last_of(u"\\/");
    if (separator == std::u16string_view::npos) {
        return std::nullopt;
    }
    std::u16string path(exePath.substr(0, separator + 1));
    path += name;
    return path;
}

std::optional<std::u16string> BuildModuleFilePath(std::u16string_view name) {
    const auto exePath = GetExecutablePath();
    if (!exePath) {
        return std::nullopt;
    }
    return JoinBesideFile(*exePath, name);
}
