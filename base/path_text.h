// A path of the standard library as the UTF-16 text the file operations
// take, and back, losslessly on every platform: Windows' names are UTF-16
// already; POSIX names are bytes, carried as NativeNameToUtf16 says. The
// library's own conversions throw on a name that is not valid UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

std::u16string PathText(const std::filesystem::path& path);
std::filesystem::path TextPath(std::u16string_view text);
