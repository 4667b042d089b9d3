// Varints, text and times of the history store's records.
#include "history/history_bytes.h"

namespace {

constexpr unsigned kVarintBits = 7;
constexpr std::uint8_t kMore = 0x80;
constexpr std::uint8_t kLow = 0x7F;
// A varint of 64 bits takes ten bytes at most.
constexpr unsigned kLongestVarint = 64;

// How a time is kept: its seconds alone, its text and seconds, its text.
enum TimeForm : std::uint64_t { kSecondsOnly = 0, kTextAndSeconds = 1, kTextOnly = 2 };

} // namespace

bool TimeFromSeconds(const LineTime& time) {
    return time.seconds && time.exists && time.text == SecondsStamp(*time.seconds);
}

void BytesOut::Number(std::uint64_t value) {
    while (value >= kMore) {
        bytes_.push_back(static_cast<char>((value & kLow) | kMore));
        value >>= kVarintBits;
    }
    bytes_.push_back(static_cast<char>(value));
}

void BytesOut::Signed(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    Number((bits << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0)); // zigzag: small either way
}

void BytesOut::Text(std::u16string_view text) {
    Number(text.size());
    for (const char16_t unit : text) {
        bytes_.push_back(static_cast<char>(unit & 0xFF));
        bytes_.push_back(static_cast<char>(unit >> 8));
    }
}

void BytesOut::Utf8(std::string_view text) {
    Number(text.size());
    bytes_.append(text);
}

void BytesOut::Time(const LineTime& time) {
    if (time.text.empty() && !time.seconds) {
        Number(kTextOnly);
        Text({});
        return;
    }
    if (TimeFromSeconds(time)) {
        Number(kSecondsOnly);
        Signed(*time.seconds);
        return;
    }
    Number(time.seconds ? kTextAndSeconds : kTextOnly);
    Text(time.text);
    if (time.seconds) {
        Signed(*time.seconds);
        Flag(time.exists);
    }
}

std::uint64_t BytesIn::Number() {
    std::uint64_t value = 0;
    for (unsigned shift = 0; shift < kLongestVarint; shift += kVarintBits) {
        if (at_ >= bytes_.size()) {
            good_ = false;
            return 0;
        }
        const auto byte = static_cast<std::uint8_t>(bytes_[at_++]);
        value |= static_cast<std::uint64_t>(byte & kLow) << shift;
        if ((byte & kMore) == 0) {
            return value;
        }
    }
    good_ = false;
    return 0;
}

std::int64_t BytesIn::Signed() {
    const std::uint64_t bits = Number();
    return static_cast<std::int64_t>((bits >> 1) ^ (~(bits & 1) + 1));
}

std::u16string BytesIn::Text() {
    const std::uint64_t size = Number();
    if (size > (bytes_.size() - at_) / 2) {
        good_ = false;
        at_ = bytes_.size();
        return {};
    }
    std::u16string text(static_cast<std::size_t>(size), u'\0');
    for (char16_t& unit : text) {
        const auto low = static_cast<std::uint8_t>(bytes_[at_]);
        const auto high = static_cast<std::uint8_t>(bytes_[at_ + 1]);
        unit = static_cast<char16_t>(low | (high << 8));
        at_ += 2;
    }
    return text;
}

std::string BytesIn::Utf8() {
    const std::uint64_t size = Number();
    if (size > bytes_.size() - at_) {
        good_ = false;
        at_ = bytes_.size();
        return {};
    }
    std::string text(bytes_.substr(at_, static_cast<std::size_t>(size)));
    at_ += static_cast<std::size_t>(size);
    return text;
}

LineTime BytesIn::Time() {
    LineTime time;
    switch (Number()) {
    case kSecondsOnly:
        time.seconds = Signed();
        time.text = SecondsStamp(*time.seconds);
        time.exists = true;
        return time;
    case kTextAndSeconds:
        time.text = Text();
        time.seconds = Signed();
        time.exists = Flag();
        return time;
    case kTextOnly:
        time.text = Text();
        return time;
    default:
        good_ = false;
        return time;
    }
}
