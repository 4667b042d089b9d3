// UTF-16 to and from UTF-8, and the bytes of POSIX names carried losslessly in UTF-16.
#include "base/utf16.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char16_t kEscapedByteBase = 0xDC00; // + the byte, 0x80..0xFF

// The code point of the UTF-8 sequence at text[i], and its length; none
// unless it is the one shortest form of a code point (no overlong form, no
// encoded surrogate), so that encoding it again gives the same bytes.
struct Decoded {
    char32_t c = 0;
    std::size_t length = 0; // 0: not valid UTF-8
};

Decoded DecodeUtf8(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // 0xF8..0xFF lead nothing: their low bits would make a code point of
    // bytes that are not UTF-8.
    const std::size_t length = lead < 0x80    ? 1
                               : lead >= 0xF8 ? 0
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC0 ? 2
                                              : 0;
    if (length == 0 || i + length > text.size()) {
        return {};
    }
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return {};
        }
        c = (c << 6) | (next & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return {};
    }
    return {c, length};
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

char32_t NextCodePoint(std::u16string_view text, std::size_t& i) {
    const char16_t c = text[i++];
    if (IsHighSurrogate(c) && i < text.size() && IsLowSurrogate(text[i])) {
        return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i++] - 0xDC00);
    }
    return IsHighSurrogate(c) || IsLowSurrogate(c) ? kReplacement : c;
}

bool HasUnpairedSurrogate(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            return true;
        }
    }
    return false;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = DecodeUtf8(text, i);
        AppendUtf16(out, d.length == 0 ? kReplacement : d.c);
        i += d.length == 0 ? 1 : d.length;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        AppendUtf8(out, NextCodePoint(text, i));
    }
    return out;
}

std::u16string NativeNameToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size()); // never more units than bytes
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = DecodeUtf8(bytes, i);
        if (d.length == 0) {
            out.push_back(
                static_cast<char16_t>(kEscapedByteBase + static_cast<unsigned char>(bytes[i])));
            ++i;
        } else {
            AppendUtf16(out, d.c);
            i += d.length;
        }
    }
    return out;
}

std::string Utf16ToNativeName(std::u16string_view text) {
    std::string out;
    AssignNativeName(text, out);
    return out;
}

void AssignNativeName(std::u16string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size()); // a byte a unit, as most names are
    for (std::size_t i = 0; i < text.size();) {
        const char16_t unit = text[i];
        // A pair is read whole below, so a low surrogate met here is alone.
        if (unit >= kEscapedByteBase + 0x80 && unit <= kEscapedByteBase + 0xFF) {
            out.push_back(static_cast<char>(unit - kEscapedByteBase));
            ++i;
        } else {
            AppendUtf8(out, NextCodePoint(text, i));
        }
    }
}
