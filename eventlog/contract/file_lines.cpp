// Reading a file of lines in chunks, either way.
#include "eventlog/contract/file_lines.h"

#include "base/path_text.h"
#include "base/utf16.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <utility>

static_assert(std::endian::native == std::endian::little, "the log is UTF-16LE");

namespace {

constexpr std::int64_t kUnitBytes = sizeof(char16_t);

// The index of the last line feed in units [begin, end) of `text`, or -1.
// Four units at a time: the line feeds of a log are far apart.
std::int64_t FindLastLineFeed(const char16_t* text, std::int64_t begin, std::int64_t end) {
    constexpr std::uint64_t kOnes = 0x0001000100010001ull;
    constexpr std::uint64_t kHighs = 0x8000800080008000ull;
    constexpr std::uint64_t kLineFeeds = 0x000A000A000A000Aull;
    constexpr std::int64_t kUnitsPerWord = 4;
    while (end - begin >= kUnitsPerWord) {
        std::uint64_t word;
        std::memcpy(&word, text + end - kUnitsPerWord, sizeof word);
        const std::uint64_t x = word ^ kLineFeeds; // a line feed becomes a zero unit
        if (((x - kOnes) & ~x & kHighs) != 0) {
            break; // one of these four holds it
        }
        end -= kUnitsPerWord;
    }
    for (std::int64_t i = end; i > begin; --i) {
        if (text[i - 1] == u'\n') {
            return i - 1;
        }
    }
    return -1;
}

} // namespace

bool FileLines::ReadUnits(std::int64_t from, char16_t* into, std::size_t count) const {
    return ReadAt(file_, from * kUnitBytes, into, count * sizeof(char16_t));
}

// Reads the units before the buffer and puts them in front of the part of it
// that is not yet split (one line at most), reusing the buffer's memory.
bool FileLines::ReadEarlierChunk() {
    const std::int64_t from = std::max<std::int64_t>(0, bufferStart_ - chunkUnits_);
    const auto fresh = static_cast<std::size_t>(bufferStart_ - from);
    const auto kept = static_cast<std::size_t>(cursor_ - bufferStart_);
    if (buffer_.size() < fresh + kept) {
        buffer_.resize(fresh + kept);
    }
    std::memmove(buffer_.data() + fresh, buffer_.data(), kept * sizeof(char16_t));
    if (!ReadUnits(from, buffer_.data(), fresh)) {
        return false;
    }
    bufferStart_ = from;
    bufferEnd_ = cursor_;
    return true;
}

// Reads the units after the buffer behind the part of it not yet split.
bool FileLines::ReadLaterChunk() {
    const std::int64_t to = std::min(end_, bufferEnd_ + chunkUnits_);
    const auto fresh = static_cast<std::size_t>(to - bufferEnd_);
    const auto kept = static_cast<std::size_t>(bufferEnd_ - cursor_);
    if (buffer_.size() < fresh + kept) {
        buffer_.resize(fresh + kept);
    }
    std::memmove(buffer_.data(), buffer_.data() + (cursor_ - bufferStart_),
                 kept * sizeof(char16_t));
    if (!ReadUnits(bufferEnd_, buffer_.data() + kept, fresh)) {
        return false;
    }
    bufferStart_ = cursor_;
    bufferEnd_ = to;
    return true;
}

const char16_t* FileLines::UnitsAt(std::int64_t index) const {
    return buffer_.data() + (index - bufferStart_);
}

// Where the lines end: after the last line feed when a cut-short line is no
// line, else at the end of the whole units read.
bool FileLines::FindLinesEnd(bool dropUnterminated) {
    if (!dropUnterminated) {
        return true;
    }
    std::vector<char16_t> chunk(static_cast<std::size_t>(
        std::min<std::int64_t>(chunkUnits_, std::max<std::int64_t>(end_, 1))));
    std::int64_t end = end_;
    while (end > 0) {
        const std::int64_t from =
            std::max<std::int64_t>(0, end - static_cast<std::int64_t>(chunk.size()));
        if (!ReadUnits(from, chunk.data(), static_cast<std::size_t>(end - from))) {
            return false;
        }
        const std::int64_t feed = FindLastLineFeed(chunk.data(), 0, end - from);
        if (feed >= 0) {
            end_ = from + feed + 1;
            return true;
        }
        end = from;
    }
    end_ = 0;
    return true;
}

bool FileLines::Open(std::u16string_view path, std::string& error, bool waitingLines) {
    const bool dropUnterminated = waitingLines;
    waitingLines_ = waitingLines;
    file_ = OpenReadShared(path, opened_);
    if (file_ == kNoFile) {
        error = opened_ == OpenResult::Missing ? "does not exist"
                : opened_ == OpenResult::NotAFile || opened_ == OpenResult::Folder
                    ? "is not a regular file (a pipe, a device or a socket)"
                    : "cannot be opened for reading";
        return false;
    }
    const std::int64_t bytes = FileSizeOf(file_);
    if (bytes < 0) {
        error = "cannot be read";
        Close();
        return false;
    }
    // Half a code unit at the end of a file whose cut-short line is no line
    // belongs to that line.
    oddByte_ = bytes % kUnitBytes != 0 && !dropUnterminated;
    end_ = bytes / kUnitBytes;
    const std::int64_t wholeUnits = end_;
    if (!FindLinesEnd(dropUnterminated)) {
        error = "cannot be read";
        Close();
        return false;
    }
    // A line cut short at the end is torn too: its writer stopped within it.
    if (dropUnterminated && (end_ < wholeUnits || bytes % kUnitBytes != 0)) {
        ++tornLines_;
    }
    units_ = end_;
    done_ = end_ == 0;
    return true;
}

void FileLines::ReadOnlyFirst(std::int64_t units) {
    end_ = std::min(units, units_);
    done_ = end_ == 0;
}

FileLines::FileLines(FileLines&& other) noexcept
    : file_(std::exchange(other.file_, kNoFile)), opened_(other.opened_), units_(other.units_),
      end_(other.end_), buffer_(std::move(other.buffer_)), bufferStart_(other.bufferStart_),
      bufferEnd_(other.bufferEnd_), cursor_(other.cursor_), started_(other.started_),
      done_(other.done_), oddByte_(other.oddByte_), waitingLines_(other.waitingLines_),
      linesRead_(other.linesRead_), tornLines_(other.tornLines_), chunkUnits_(other.chunkUnits_) {}

FileLines::~FileLines() {
    Close();
}

void FileLines::Close() {
    if (file_ != kNoFile) {
        CloseFileId(file_);
        file_ = kNoFile;
    }
    std::vector<char16_t>().swap(buffer_); // a station's files are read one after another
}

bool FileLines::NextBackwards(std::u16string_view& line, std::string& error) {
    return NextWhole(&FileLines::NextBackwardsOfAny, line, error);
}

bool FileLines::NextForwards(std::u16string_view& line, std::string& error) {
    return NextWhole(&FileLines::NextForwardsOfAny, line, error);
}

// The next line `next` gives that is no torn line of waiting lines.
bool FileLines::NextWhole(Next next, std::u16string_view& line, std::string& error) {
    while ((this->*next)(line, error)) {
        if (!waitingLines_ || !IsTornLine(line)) {
            return true;
        }
        ++tornLines_;
    }
    return false;
}

bool FileLines::NextBackwardsOfAny(std::u16string_view& line, std::string& error) {
    if (!started_ && !done_) {
        started_ = true;
        bufferStart_ = bufferEnd_ = cursor_ = end_;
        if (!ReadEarlierChunk()) {
            error = "a read failed";
            done_ = true;
            return false;
        }
        if (*UnitsAt(cursor_ - 1) == u'\n') {
            --cursor_; // the line feed that ends the last line
        }
    }
    while (!done_) {
        const std::int64_t feed = FindLastLineFeed(buffer_.data(), 0, cursor_ - bufferStart_);
        if (feed >= 0) {
            line = std::u16string_view(buffer_.data() + feed + 1,
                                       static_cast<std::size_t>(cursor_ - bufferStart_ - feed - 1));
            cursor_ = bufferStart_ + feed;
            ++linesRead_;
            return true;
        }
        if (bufferStart_ == 0) { // the first line of the file
            line = std::u16string_view(buffer_.data(), static_cast<std::size_t>(cursor_));
            done_ = true;
            ++linesRead_;
            return true;
        }
        if (!ReadEarlierChunk()) {
            error = "a read failed";
            done_ = true;
        }
    }
    return false;
}

bool FileLines::NextForwardsOfAny(std::u16string_view& line, std::string& error) {
    while (!done_) {
        const char16_t* begin = UnitsAt(cursor_);
        const char16_t* end = UnitsAt(bufferEnd_);
        const char16_t* feed = std::find(begin, end, u'\n');
        if (feed != end) {
            line = std::u16string_view(begin, static_cast<std::size_t>(feed - begin));
            cursor_ += (feed - begin) + 1;
            done_ = cursor_ == end_;
            ++linesRead_;
            return true;
        }
        if (bufferEnd_ == end_) { // the last line, without its line feed
            line = std::u16string_view(begin, static_cast<std::size_t>(end - begin));
            done_ = true;
            ++linesRead_;
            return true;
        }
        if (!ReadLaterChunk()) {
            error = "a read failed";
            done_ = true;
        }
    }
    return false;
}
