#include "report/log_line.h"

namespace {

constexpr std::u16string_view kTimestampPattern = u"dddd/dd/dd dd:dd:dd"; // d: a digit
// What the program writes when it could not form the time.
constexpr std::u16string_view kMissingStamp = u"(null)";
constexpr std::u16string_view kReset = u"reset";
constexpr std::u16string_view kExit = u"Exit Apllication";
constexpr std::u16string_view kError = u"error";
constexpr std::u16string_view kMismatchWords = u" barcode difference";
constexpr std::u16string_view kDoubleReadWords = u" double click";
// Counts are signed 32-bit in the program.
constexpr std::int64_t kLargestCount = 2147483647;

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// A count as "%d" writes it: 1 or more, no sign, no leading zero.
std::int64_t ParseCount(std::u16string_view text) {
    if (text.empty() || text.size() > 10 || text[0] == u'0') {
        return 0;
    }
    std::int64_t value = 0;
    for (const char16_t c : text) {
        if (!IsDigit(c)) {
            return 0;
        }
        value = value * 10 + (c - u'0');
    }
    return value <= kLargestCount ? value : 0;
}

// The timestamp at the end and the comma before it; none if there is none.
bool SplitStamp(std::u16string_view rest, std::u16string_view& scan, std::u16string_view& stamp) {
    for (const std::size_t size : {kTimestampPattern.size(), kMissingStamp.size()}) {
        if (rest.size() < size + 1 || rest[rest.size() - size - 1] != u',') {
            continue;
        }
        const std::u16string_view tail = rest.substr(rest.size() - size);
        if (IsTimestamp(tail) || tail == kMissingStamp) {
            scan = rest.substr(0, rest.size() - size - 1);
            stamp = tail;
            return true;
        }
    }
    return false;
}

} // namespace

bool IsTimestamp(std::u16string_view text) {
    if (text.size() != kTimestampPattern.size()) {
        return false;
    }
    // Every unit is checked; the separators first, as they rule out most
    // text that is no timestamp.
    if (text[4] != u'/' || text[7] != u'/' || text[10] != u' ' || text[13] != u':' ||
        text[16] != u':') {
        return false;
    }
    bool digits = true;
    for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        digits &= IsDigit(text[i]);
    }
    return digits;
}

LogLine ParseLogLine(std::u16string_view line) {
    LogLine parsed;
    const std::size_t comma = line.find(u',');
    if (comma == std::u16string_view::npos ||
        !SplitStamp(line.substr(comma + 1), parsed.scan, parsed.stamp)) {
        return parsed;
    }
    const std::u16string_view first = line.substr(0, comma);
    if (first == kReset || first == kExit) {
        if (parsed.scan.empty()) {
            parsed.kind = first == kReset ? LineKind::Reset : LineKind::Exit;
        }
        return parsed;
    }
    if (const std::int64_t count = ParseCount(first); count > 0) {
        parsed.kind = LineKind::Accepted;
        parsed.count = count;
        return parsed;
    }
    if (first.substr(0, kError.size()) == kError) {
        const std::u16string_view rest = first.substr(kError.size());
        for (const auto& [words, kind] : {std::pair{kMismatchWords, LineKind::Mismatch},
                                          std::pair{kDoubleReadWords, LineKind::DoubleRead}}) {
            if (rest.size() > words.size() && rest.substr(rest.size() - words.size()) == words) {
                const std::int64_t count = ParseCount(rest.substr(0, rest.size() - words.size()));
                if (count > 0) {
                    parsed.kind = kind;
                    parsed.count = count;
                }
                return parsed;
            }
        }
    }
    return parsed;
}
