// Paths as text, by the character type of the platform's names: Windows'
// are UTF-16 already (wchar_t), POSIX names are bytes.
#include "base/path_text.h"

#include "base/utf16.h"

#include <type_traits>

namespace {

template <typename Native> std::u16string TextOfNative(const Native& native) {
    if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
        return std::u16string(native.begin(), native.end());
    } else {
        return NativeNameToUtf16(native);
    }
}

template <typename Native> Native NativeOfText(std::u16string_view text) {
    if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
        return Native(text.begin(), text.end());
    } else {
        return Utf16ToNativeName(text);
    }
}

} // namespace

std::u16string PathText(const std::filesystem::path& path) {
    return TextOfNative(path.native());
}

std::filesystem::path TextPath(std::u16string_view text) {
    return std::filesystem::path(NativeOfText<std::filesystem::path::string_type>(text));
}
