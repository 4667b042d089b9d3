// UTF-16 text and the bytes of the platform's file names.
#include "base/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A file name's bytes go to UTF-16 and back unchanged, whatever they are;
// shown as text, what is not UTF-8 is U+FFFD.
TEST(NativeNames, AnyBytesGoToUtf16AndBackUnchanged) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"line-1", "line-1"},
        {"l\xc3\xa4ne-\xe2\x82\xac-\xf0\x9f\x98\x80", "l\xc3\xa4ne-\xe2\x82\xac-\xf0\x9f\x98\x80"},
        {"line-\xff", "line-\xef\xbf\xbd"},
        {"\x82\xa0\x82\xa2", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // Shift-JIS
        {"\xc0\x80", "\xef\xbf\xbd\xef\xbf\xbd"},                                 // overlong NUL
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},                 // a surrogate
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // past U+10FFFF
        {"cut-\xe2\x82", "cut-\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xfb\x8a\x8a\x8a", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // no lead byte
    };
    for (const Case& c : cases) {
        const std::u16string text = NativeNameToUtf16(c.bytes);
        EXPECT_EQ(Utf16ToNativeName(text), c.bytes);
        EXPECT_EQ(Utf16ToUtf8(text), c.shown);
        EXPECT_EQ(Utf8ToUtf16(c.bytes), Utf8ToUtf16(c.shown)); // plain text decoding agrees
    }
}

} // namespace
