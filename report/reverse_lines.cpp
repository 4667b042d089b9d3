#include "report/reverse_lines.h"

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the log is UTF-16LE");

namespace {

constexpr std::int64_t kChunkUnits = std::int64_t{1} << 21; // 4 MiB a read
constexpr std::int64_t kUnitBytes = sizeof(char16_t);

// Reads the units before the buffer and puts them in front of the part of it
// that is not yet split (one line at most), reusing the buffer's memory.
bool ReadEarlierChunk(ReverseLines& reader) {
    const std::int64_t from = std::max<std::int64_t>(0, reader.bufferStart - kChunkUnits);
    const auto fresh = static_cast<std::size_t>(reader.bufferStart - from);
    const auto kept = static_cast<std::size_t>(reader.cursor - reader.bufferStart);
    if (reader.buffer.size() < fresh + kept) {
        reader.buffer.resize(fresh + kept);
    }
    std::memmove(reader.buffer.data() + fresh, reader.buffer.data(), kept * sizeof(char16_t));
    reader.file.seekg(from * kUnitBytes);
    reader.file.read(reinterpret_cast<char*>(reader.buffer.data()),
                     static_cast<std::streamsize>(fresh * sizeof(char16_t)));
    if (reader.file.gcount() != static_cast<std::streamsize>(fresh * sizeof(char16_t))) {
        return false;
    }
    reader.bufferStart = from;
    return true;
}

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

char16_t UnitAt(const ReverseLines& reader, std::int64_t index) {
    return reader.buffer[static_cast<std::size_t>(index - reader.bufferStart)];
}

} // namespace

bool OpenReverseLines(ReverseLines& reader, const std::filesystem::path& path, std::string& error) {
    std::error_code code;
    if (std::filesystem::is_directory(path, code)) {
        error = "it is a folder, not a file";
        return false;
    }
    reader.file.open(path, std::ios::binary);
    if (!reader.file) {
        error =
            std::filesystem::exists(path, code) ? "cannot be opened for reading" : "does not exist";
        return false;
    }
    reader.file.seekg(0, std::ios::end);
    const std::int64_t size = reader.file.tellg();
    if (size < 0) {
        error = "cannot be read";
        return false;
    }
    reader.oddByte = size % kUnitBytes != 0;
    reader.bufferStart = size / kUnitBytes;
    reader.cursor = reader.bufferStart;
    reader.done = reader.cursor == 0;
    if (!reader.done && !ReadEarlierChunk(reader)) {
        error = "cannot be read";
        return false;
    }
    if (!reader.done && UnitAt(reader, reader.cursor - 1) == u'\n') {
        --reader.cursor; // the line feed that ends the oldest line
    }
    return true;
}

bool NextLineBackwards(ReverseLines& reader, std::u16string_view& line, std::string& error) {
    while (!reader.done) {
        const std::int64_t feed =
            FindLastLineFeed(reader.buffer.data(), 0, reader.cursor - reader.bufferStart);
        if (feed >= 0) {
            line = std::u16string_view(
                reader.buffer.data() + feed + 1,
                static_cast<std::size_t>(reader.cursor - reader.bufferStart - feed - 1));
            reader.cursor = reader.bufferStart + feed;
            ++reader.linesRead;
            return true;
        }
        if (reader.bufferStart == 0) { // the newest line, first in the file
            line =
                std::u16string_view(reader.buffer.data(), static_cast<std::size_t>(reader.cursor));
            reader.done = true;
            ++reader.linesRead;
            return true;
        }
        if (!ReadEarlierChunk(reader)) {
            error = "a read failed";
            reader.done = true;
        }
    }
    return false;
}
