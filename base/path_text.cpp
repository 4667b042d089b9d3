// Paths as text, by the character type of the platform's names.
#include "base/path_text.h"

#include "base/utf16.h"

#include <type_traits>

namespace {

// Windows' names are UTF-16 already (wchar_t); POSIX names are bytes.
constexpr bool kWideNames = std::is_same_v<std::filesystem::path::value_type, wchar_t>;

} // namespace

std::u16string PathText(const std::filesystem::path& path) {
    if constexpr (kWideNames) {
        const auto& native = path.native();
        return std::u16string(native.begin(), native.end());
    } else {
        return NativeNameToUtf16(path.native());
    }
}

std::filesystem::path TextPath(std::u16string_view text) {
    if constexpr (kWideNames) {
        return std::filesystem::path(std::wstring(text.begin(), text.end()));
    } else {
        return std::filesystem::path(Utf16ToNativeName(text));
    }
}
