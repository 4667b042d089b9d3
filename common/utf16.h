// UTF-16 text of the core as UTF-8, for platforms whose file names are bytes.
// Unpaired surrogates become U+FFFD.
#pragma once

#include <string>
#include <string_view>

std::string Utf16ToUtf8(std::u16string_view text);
// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
// The code point at text[i], moving `i` past it; an unpaired surrogate is
// U+FFFD.
char32_t NextCodePoint(std::u16string_view text, std::size_t& i);
// True when the text holds a surrogate code unit without its pair.
bool HasUnpairedSurrogate(std::u16string_view text);
// UTF-8 text (command-line arguments) as UTF-16; invalid bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
