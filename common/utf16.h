// UTF-16 text of the core as UTF-8, for platforms whose file names are bytes.
// Unpaired surrogates become U+FFFD.
#pragma once

#include <string>
#include <string_view>

std::string Utf16ToUtf8(std::u16string_view text);
