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
// UTF-8 text as UTF-16; invalid bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// File names on POSIX are bytes, not always UTF-8: a zip made on a Japanese
// Windows and unpacked on Linux keeps its Shift-JIS bytes. A byte that is not
// part of a valid UTF-8 sequence travels in UTF-16 as the lone surrogate
// U+DC80..U+DCFF (as Python's surrogateescape does), so a name goes to
// UTF-16 and back byte for byte; as text (Utf16ToUtf8) it shows as U+FFFD.
std::u16string NativeNameToUtf16(std::string_view bytes);
std::string Utf16ToNativeName(std::u16string_view text);
// The same into `out`, in the room it has.
void AssignNativeName(std::u16string_view text, std::string& out);
