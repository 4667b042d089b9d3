#include "report/file_lines.h"

#include "common/utf16.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <utility>

static_assert(std::endian::native == std::endian::little, "the log is UTF-16LE");

namespace {

constexpr std::int64_t kUnitBytes = sizeof(char16_t);
// A station folds its lines within seconds; a few tries see a still moment.
constexpr int kSnapshotAttempts = 5;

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

bool ReadUnits(FileLines& reader, std::int64_t from, char16_t* into, std::int64_t units) {
    return ReadAt(reader.file, from * kUnitBytes, into,
                  static_cast<std::size_t>(units) * sizeof(char16_t));
}

// Reads the units before the buffer and puts them in front of the part of it
// that is not yet split (one line at most), reusing the buffer's memory.
bool ReadEarlierChunk(FileLines& reader) {
    const std::int64_t from = std::max<std::int64_t>(0, reader.bufferStart - reader.chunkUnits);
    const auto fresh = static_cast<std::size_t>(reader.bufferStart - from);
    const auto kept = static_cast<std::size_t>(reader.cursor - reader.bufferStart);
    if (reader.buffer.size() < fresh + kept) {
        reader.buffer.resize(fresh + kept);
    }
    std::memmove(reader.buffer.data() + fresh, reader.buffer.data(), kept * sizeof(char16_t));
    if (!ReadUnits(reader, from, reader.buffer.data(), static_cast<std::int64_t>(fresh))) {
        return false;
    }
    reader.bufferStart = from;
    reader.bufferEnd = reader.cursor;
    return true;
}

// Reads the units after the buffer behind the part of it not yet split.
bool ReadLaterChunk(FileLines& reader) {
    const std::int64_t to = std::min(reader.size, reader.bufferEnd + reader.chunkUnits);
    const auto fresh = static_cast<std::size_t>(to - reader.bufferEnd);
    const auto kept = static_cast<std::size_t>(reader.bufferEnd - reader.cursor);
    if (reader.buffer.size() < fresh + kept) {
        reader.buffer.resize(fresh + kept);
    }
    std::memmove(reader.buffer.data(), reader.buffer.data() + (reader.cursor - reader.bufferStart),
                 kept * sizeof(char16_t));
    if (!ReadUnits(reader, reader.bufferEnd, reader.buffer.data() + kept,
                   static_cast<std::int64_t>(fresh))) {
        return false;
    }
    reader.bufferStart = reader.cursor;
    reader.bufferEnd = to;
    return true;
}

const char16_t* UnitsAt(const FileLines& reader, std::int64_t index) {
    return reader.buffer.data() + (index - reader.bufferStart);
}

// Where the lines end: after the last line feed when a cut-short line is no
// line, else at the end of the whole units read.
bool FindLinesEnd(FileLines& reader, bool dropUnterminated) {
    if (!dropUnterminated) {
        return true;
    }
    std::vector<char16_t> chunk(static_cast<std::size_t>(
        std::min<std::int64_t>(reader.chunkUnits, std::max<std::int64_t>(reader.size, 1))));
    std::int64_t end = reader.size;
    while (end > 0) {
        const std::int64_t from =
            std::max<std::int64_t>(0, end - static_cast<std::int64_t>(chunk.size()));
        if (!ReadUnits(reader, from, chunk.data(), end - from)) {
            return false;
        }
        const std::int64_t feed = FindLastLineFeed(chunk.data(), 0, end - from);
        if (feed >= 0) {
            reader.size = from + feed + 1;
            return true;
        }
        end = from;
    }
    reader.size = 0;
    return true;
}

} // namespace

bool OpenFileLines(FileLines& reader, std::u16string_view path, std::string& error,
                   bool dropUnterminated, std::int64_t limitBytes) {
    OpenResult opened = OpenResult::Failed;
    reader.file = OpenReadShared(path, opened);
    if (reader.file == kNoFile) {
        error = opened == OpenResult::Missing ? "does not exist" : "cannot be opened for reading";
        return false;
    }
    std::int64_t bytes = FileSizeOf(reader.file);
    if (bytes < 0) {
        error = "cannot be read";
        CloseFileLines(reader);
        return false;
    }
    if (limitBytes >= 0 && bytes > limitBytes) {
        bytes = limitBytes;
    } else {
        // Half a code unit at the end of a file whose cut-short line is no
        // line belongs to that line.
        reader.oddByte = bytes % kUnitBytes != 0 && !dropUnterminated;
    }
    reader.size = bytes / kUnitBytes;
    if (!FindLinesEnd(reader, dropUnterminated)) {
        error = "cannot be read";
        CloseFileLines(reader);
        return false;
    }
    reader.done = reader.size == 0;
    return true;
}

FileLines::FileLines(FileLines&& other) noexcept
    : file(std::exchange(other.file, kNoFile)), size(other.size), buffer(std::move(other.buffer)),
      bufferStart(other.bufferStart), bufferEnd(other.bufferEnd), cursor(other.cursor),
      started(other.started), done(other.done), oddByte(other.oddByte), linesRead(other.linesRead),
      chunkUnits(other.chunkUnits) {}

FileLines::~FileLines() {
    CloseFileLines(*this);
}

bool OpenLogParts(std::u16string_view logPath, std::vector<LogPartLines>& parts,
                  std::string& error) {
    const LogFiles files = LogFilesBeside(logPath);
    for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
        parts.clear();
        const LogFilesState before = ReadLogFilesState(files);
        for (const LogPart& part : WaitingAndLogParts(files)) {
            std::error_code code;
            const std::filesystem::path name(part.path);
            if (std::filesystem::is_directory(name, code)) {
                error = Utf16ToUtf8(name.filename().u16string()) +
                        " cannot be read: it is a folder, not a file";
                parts.clear();
                return false;
            }
            LogPartLines opened{part, {}};
            if (!OpenFileLines(opened.lines, part.path, error,
                               part.order == LineOrder::OldestFirst)) {
                error = Utf16ToUtf8(name.filename().u16string()) + " cannot be read: " + error;
                if (error.find("does not exist") != std::string::npos) {
                    break; // folded away meanwhile: look again
                }
                parts.clear();
                return false;
            }
            parts.push_back(std::move(opened));
        }
        if (ReadLogFilesState(files) == before) {
            error.clear();
            return true;
        }
    }
    return true; // busy all along: the last look is as good as any
}

void CloseFileLines(FileLines& reader) {
    if (reader.file != kNoFile) {
        CloseFileId(reader.file);
        reader.file = kNoFile;
    }
}

bool NextLineBackwards(FileLines& reader, std::u16string_view& line, std::string& error) {
    if (!reader.started && !reader.done) {
        reader.started = true;
        reader.bufferStart = reader.bufferEnd = reader.cursor = reader.size;
        if (!ReadEarlierChunk(reader)) {
            error = "a read failed";
            reader.done = true;
            return false;
        }
        if (*UnitsAt(reader, reader.cursor - 1) == u'\n') {
            --reader.cursor; // the line feed that ends the last line
        }
    }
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
        if (reader.bufferStart == 0) { // the first line of the file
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

bool NextLineForwards(FileLines& reader, std::u16string_view& line, std::string& error) {
    while (!reader.done) {
        const char16_t* begin = UnitsAt(reader, reader.cursor);
        const char16_t* end = UnitsAt(reader, reader.bufferEnd);
        const char16_t* feed = std::find(begin, end, u'\n');
        if (feed != end) {
            line = std::u16string_view(begin, static_cast<std::size_t>(feed - begin));
            reader.cursor += (feed - begin) + 1;
            reader.done = reader.cursor == reader.size;
            ++reader.linesRead;
            return true;
        }
        if (reader.bufferEnd == reader.size) { // the last line, without its line feed
            line = std::u16string_view(begin, static_cast<std::size_t>(end - begin));
            reader.done = true;
            ++reader.linesRead;
            return true;
        }
        if (!ReadLaterChunk(reader)) {
            error = "a read failed";
            reader.done = true;
        }
    }
    return false;
}
