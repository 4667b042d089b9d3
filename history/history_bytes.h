// The bytes the history store keeps its records in: numbers as varints,
// text as UTF-16 code units as they were read (lone surrogates and all), a
// line's time as its seconds, with its text only where the text is not the
// one those seconds make. Written and read by the same few calls, so every
// record reads back as it was written.
#pragma once

#include "eventlog/contract/log_time.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class BytesOut {
  public:
    void Number(std::uint64_t value);
    void Signed(std::int64_t value);
    void Flag(bool value) { Number(value ? 1 : 0); }
    void Text(std::u16string_view text);
    void Utf8(std::string_view text);
    void Time(const LineTime& time);
    const std::string& bytes() const { return bytes_; }
    std::string& bytes() { return bytes_; }

  private:
    std::string bytes_;
};

// Reads what BytesOut wrote; a record cut short or damaged reads as zeros
// and empty text from there on, and Good() says so.
class BytesIn {
  public:
    explicit BytesIn(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t Number();
    std::int64_t Signed();
    bool Flag() { return Number() != 0; }
    std::u16string Text();
    std::string Utf8();
    LineTime Time();
    bool AtEnd() const { return at_ >= bytes_.size(); }
    // The bytes not read yet.
    std::string_view Rest() const { return bytes_.substr(std::min(at_, bytes_.size())); }
    bool Good() const { return good_; }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool good_ = true;
};

// Whether the text of a line's time is the one its seconds make: then the
// seconds alone are kept.
bool TimeFromSeconds(const LineTime& time);
