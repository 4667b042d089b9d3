// The line format's texts, defined once for the writer and the readers.
#include "eventlog/contract/log_format.h"

#include "base/text.h"

#include <cstdio>

namespace {

constexpr std::u16string_view kTimestampPattern = u"dddd/dd/dd dd:dd:dd"; // d: a digit
// The fixed separator offsets in IsTimestamp (4, 7, 10, 13, 16) rely on this pattern being exactly
// kTimestampLength units long.
static_assert(kTimestampPattern.size() == kTimestampLength);
constexpr std::u16string_view kArchivePattern = u"log-dddddddd-dddddd.txt";
constexpr std::u16string_view kResetWord = u"reset";
// The writer and the parser share these words, so a composed line parses back to its kind only if
// the text matches unit for unit.
constexpr std::u16string_view kExitWords = u"Exit Apllication";
constexpr std::u16string_view kErrorWord = u"error";
constexpr std::u16string_view kMismatchWords = u" barcode difference";
constexpr std::u16string_view kDoubleReadWords = u" double click";
// Counts are signed 32-bit in the program.
constexpr std::int64_t kLargestCount = 2147483647;
// This is the number of digits in 2147483647; ParseCount rejects longer text before accumulating,
// so an int64 can never overflow.
constexpr std::size_t kLargestCountDigits = 10;

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Every unit of `text` fits `pattern`, where 'd' stands for a digit.
bool FitsPattern(std::u16string_view text, std::u16string_view pattern) {
    // Checking the sizes first keeps pattern[i] in range for every i.
    if (text.size() != pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (pattern[i] == u'd' ? !IsDigit(text[i]) : text[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

// The value of a run of digits.
int DigitsValue(std::u16string_view digits) {
    // There is no digit check here: the caller passes only units already vetted by IsTimestamp,
    // and four digits at most fit an int.
    int value = 0;
    for (const char16_t c : digits) {
        value = value * 10 + (c - u'0');
    }
    return value;
}

// A count as "%d" writes it: 1 or more, no sign, no leading zero; 0 for
// anything else.
std::int64_t ParseCount(std::u16string_view text) {
    // For example, "" → 0, "07" → 0, "-1" → 0 at the loop, and "2147483648" has ten digits but
    // exceeds kLargestCount → 0.
    if (text.empty() || text.size() > kLargestCountDigits || text[0] == u'0') {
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
    // The timestamp is split off from the end, so commas in the scan survive. The 19-unit form is
    // tried before "(null)": with rest "A,B,2020/09/17 10:05:30", rest[3] is ',' and the scan is
    // "A,B".
    for (const std::size_t size : {kTimestampPattern.size(), kMissingTimestamp.size()}) {
        if (rest.size() < size + 1 || rest[rest.size() - size - 1] != u',') {
            continue;
        }
        const std::u16string_view tail = rest.substr(rest.size() - size);
        if (IsTimestamp(tail) || tail == kMissingTimestamp) {
            scan = rest.substr(0, rest.size() - size - 1);
            stamp = tail;
            return true;
        }
    }
    return false;
}

// "error<n> barcode difference" or "error<n> double click": its kind and n.
LogLine ParseErrorWords(std::u16string_view first) {
    // The result stays Unreadable unless a suffix matches and a count of 1 or more precedes it.
    // The first matching suffix decides; "error12 double click" gives DoubleRead with count 12.
    LogLine parsed;
    if (first.substr(0, kErrorWord.size()) != kErrorWord) {
        return parsed;
    }
    const std::u16string_view rest = first.substr(kErrorWord.size());
    for (const auto& [words, kind] : {std::pair{kMismatchWords, LogLineKind::Mismatch},
                                      std::pair{kDoubleReadWords, LogLineKind::DoubleRead}}) {
        // The strict > leaves at least one unit for the count, so "error barcode difference" stays
        // Unreadable.
        if (rest.size() > words.size() && rest.substr(rest.size() - words.size()) == words) {
            const std::int64_t count = ParseCount(rest.substr(0, rest.size() - words.size()));
            if (count > 0) {
                parsed.kind = kind;
                parsed.count = count;
            }
            return parsed;
        }
    }
    return parsed;
}

} // namespace

std::u16string FormatTimestampOf(const LocalTime& time) {
    char text[64];
    // The widths pad each field, so year 2020, month 9, day 17, 1:15:08 gives "2020/09/17
    // 01:15:08".
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return AsciiToU16(text);
}

bool IsTimestamp(std::u16string_view text) {
    if (text.size() != kTimestampPattern.size()) {
        return false;
    }
    // The separators first: they rule out most text that is no timestamp.
    if (text[4] != u'/' || text[7] != u'/' || text[10] != u' ' || text[13] != u':' ||
        text[16] != u':') {
        return false;
    }
    // Then the digits, without a branch for each: every line's time is
    // checked as it is read.
    constexpr std::size_t kDigitsAt[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    bool digits = true;
    for (const std::size_t at : kDigitsAt) {
        // The subtraction is done in int and then cast to unsigned, so a unit below '0' wraps to a
        // huge value: one comparison checks both bounds.
        digits &= static_cast<unsigned>(text[at] - u'0') <= 9u;
    }
    return digits;
}

std::optional<LocalTime> ParseTimestamp(std::u16string_view text) {
    if (!IsTimestamp(text)) {
        return std::nullopt;
    }
    // The fields are taken from offsets 0, 5, 8, 11, 14 and 17 with no range check on their
    // values.
    return LocalTime{DigitsValue(text.substr(0, 4)),  DigitsValue(text.substr(5, 2)),
                     DigitsValue(text.substr(8, 2)),  DigitsValue(text.substr(11, 2)),
                     DigitsValue(text.substr(14, 2)), DigitsValue(text.substr(17, 2))};
}

std::u16string ComposeLogLine(LogLineKind kind, std::u16string_view countText,
                              std::u16string_view scan,
                              const std::optional<std::u16string>& timestamp) {
    std::u16string line;
    switch (kind) {
    case LogLineKind::Accepted:
        line.append(countText).append(u",").append(scan);
        break;
    case LogLineKind::Mismatch:
        line.append(kErrorWord).append(countText).append(kMismatchWords).append(u",").append(scan);
        break;
    case LogLineKind::DoubleRead:
        line.append(kErrorWord)
            .append(countText)
            .append(kDoubleReadWords)
            .append(u",")
            .append(scan);
        break;
    case LogLineKind::Reset:
        line.append(kResetWord).append(u",");
        break;
    case LogLineKind::Exit:
        line.append(kExitWords).append(u",");
        break;
    // An Unreadable kind yields an empty string, with neither a timestamp nor a line feed.
    case LogLineKind::Unreadable:
        return line;
    }
    // Reset and Exit thus end as "reset,," followed by the stamp, with an empty scan between the
    // commas, which is what ParseLogLine requires of them.
    line.append(u",").append(timestamp ? std::u16string_view(*timestamp) : kMissingTimestamp);
    line.append(u"\n");
    return line;
}

LogLine ParseLogLine(std::u16string_view line) {
    LogLine parsed;
    // Text up to the first comma is the kind; a line with no comma, or no valid stamp after it,
    // stays Unreadable.
    const std::size_t comma = line.find(u',');
    if (comma == std::u16string_view::npos ||
        !SplitStamp(line.substr(comma + 1), parsed.scan, parsed.stamp)) {
        return parsed;
    }
    const std::u16string_view first = line.substr(0, comma);
    // A leading digit always means a count: "0" or "07" makes the line Unreadable rather than
    // trying the other kinds.
    if (!first.empty() && IsDigit(first[0])) { // most lines: a good scan's count
        parsed.count = ParseCount(first);
        parsed.kind = parsed.count > 0 ? LogLineKind::Accepted : LogLineKind::Unreadable;
        return parsed;
    }
    if (SameUnits(first, kResetWord) || SameUnits(first, kExitWords)) {
        // A reset or exit word with a non-empty scan stays Unreadable, though its scan and stamp
        // are still filled in.
        if (parsed.scan.empty()) {
            parsed.kind = SameUnits(first, kResetWord) ? LogLineKind::Reset : LogLineKind::Exit;
        }
        return parsed;
    }
    // Text matching no kind leaves Unreadable with a count of 0.
    const LogLine error = ParseErrorWords(first);
    parsed.kind = error.kind;
    parsed.count = error.count;
    return parsed;
}

std::u16string ArchiveFileName(const LocalTime& t) {
    char name[64];
    // For example, 2020/09/17 01:15:08 gives "log-20200917-011508.txt", which IsArchiveFileName
    // accepts.
    std::snprintf(name, sizeof name, "log-%04d%02d%02d-%02d%02d%02d.txt", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return AsciiToU16(name);
}

// Only the shape is checked: any digits pass.
bool IsArchiveFileName(std::u16string_view name) {
    return FitsPattern(name, kArchivePattern);
}
