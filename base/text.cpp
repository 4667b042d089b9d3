// Decimal and ASCII text as UTF-16.
#include "base/text.h"

std::u16string AsciiToU16(const char* text) {
    std::u16string result;
    while (*text != '\0') {
        result.push_back(static_cast<char16_t>(*text++));
    }
    return result;
}

std::u16string FormatDecimal(std::int64_t value) {
    return AsciiToU16(std::to_string(value).c_str());
}
