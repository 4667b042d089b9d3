// Fuzzes the interval text as typed or pasted into the Interval dialog, and
// the range rule applied to whatever it gives.
#include "settings/scan_interval.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The C library's reading of the same text, clamped to 32 bits.
std::int32_t Model(const std::string& text) {
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) {
        return value < 0 ? INT32_MIN : INT32_MAX;
    }
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    const std::int32_t parsed = ParseIntervalText(text);

    bool ascii = true;
    std::string narrow;
    for (const char16_t c : text) {
        ascii = ascii && c > 0 && c < 0x80;
        narrow.push_back(static_cast<char>(c));
    }
    if (ascii) {
        Require(parsed == Model(narrow));
    }
    const std::uint32_t interval = NormalizeScanInterval(static_cast<std::uint32_t>(parsed));
    Require((interval >= 100 && interval <= 10000));
    Require(interval == static_cast<std::uint32_t>(parsed) || interval == 800);
    return 0;
}
