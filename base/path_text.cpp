#include "base/path_text.h"

#include "base/utf16.h"

std::u16string PathText(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& native = path.native();
    return std::u16string(native.begin(), native.end());
#else
    return NativeNameToUtf16(path.native());
#endif
}

std::filesystem::path TextPath(std::u16string_view text) {
#ifdef _WIN32
    return std::filesystem::path(std::wstring(text.begin(), text.end()));
#else
    return std::filesystem::path(Utf16ToNativeName(text));
#endif
}
