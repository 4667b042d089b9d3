// The chunked copies of a fold: a log's old content as it is, the waiting
// lines newest first.
#include "eventlog/writer/log_copy.h"

#include "eventlog/contract/log_files.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <vector>

// Lines are written as their code units lie in memory: UTF-16LE.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr std::int64_t kUnitBytes = sizeof(char16_t);
constexpr std::size_t kCopyChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kChunkUnits = kCopyChunkBytes / sizeof(char16_t);
constexpr std::size_t kTailChunkBytes = 4096;
// A copy writes its data out every 2 MiB and waits for it. Left to the
// system, a 1 GiB rewrite leaves hundreds of megabytes unwritten, and a disk
// of 30-50 MB/s then holds back every writer on it for seconds (Linux and
// Windows throttle writers behind such a backlog), the window's small append
// beside the log included; under Wine a flush of that backlog even stops
// every call of the prefix, typed keys included. 2 MiB takes under 0.07 s at
// 30 MB/s, far less than the pause between two scans, while the 512 waits
// per GiB cost little on any disk and a big log is rewritten rarely.
constexpr std::uint64_t kWriteBackEveryBytes = std::uint64_t{2} << 20;

// Counts `bytes` written to `to`, writing them out each time the count
// passes a multiple of kWriteBackEveryBytes.
bool Wrote(FileId to, std::uint64_t bytes, CopyCount& count) {
    const std::uint64_t before = count.bytesWritten;
    count.bytesWritten += bytes;
    return before / kWriteBackEveryBytes == count.bytesWritten / kWriteBackEveryBytes ||
           WriteBackToDisk(to);
}

// Lines gathered into writes of a chunk each: a log's lines are short.
class LineWriter {
  public:
    LineWriter(FileId to, CopyCount& count) : to_(to), count_(count) {}

    bool Put(std::u16string_view units) {
        if (buffer_.size() + units.size() > kChunkUnits && !Flush()) {
            return false;
        }
        if (units.size() > kChunkUnits) {
            return Write(units);
        }
        buffer_.insert(buffer_.end(), units.begin(), units.end());
        return true;
    }

    bool Flush() {
        const bool ok = Write({buffer_.data(), buffer_.size()});
        buffer_.clear();
        return ok;
    }

  private:
    bool Write(std::u16string_view units) {
        const std::size_t bytes = units.size() * sizeof(char16_t);
        return units.empty() || (WriteBytes(to_, units.data(), bytes) && Wrote(to_, bytes, count_));
    }

    FileId to_;
    CopyCount& count_;
    std::vector<char16_t> buffer_;
};

// A line that the chunk in memory does not hold whole, read again from the
// file in pieces: once to see whether it is torn, once to copy it.
bool CopyLineFromFile(FileId from, std::int64_t start, std::int64_t end, LineWriter& out,
                      CopyCount& count) {
    std::vector<char16_t> piece(kChunkUnits);
    for (const bool copying : {false, true}) {
        for (std::int64_t at = start; at < end;) {
            const auto units = static_cast<std::size_t>(
                std::min<std::int64_t>(end - at, static_cast<std::int64_t>(piece.size())));
            if (!ReadAt(from, at * kUnitBytes, piece.data(), units * sizeof(char16_t))) {
                return false;
            }
            const std::u16string_view text(piece.data(), units);
            if (copying ? !out.Put(text) : IsTornLine(text)) {
                if (copying) {
                    return false;
                }
                ++count.tornLines;
                return true;
            }
            at += static_cast<std::int64_t>(units);
        }
    }
    return true;
}

} // namespace

bool CopyFileContent(FileId from, FileId to, CopyCount& count, const BetweenChunks& between) {
    // A chunk, or less for a small file: most logs are.
    const std::int64_t size = FileSizeOf(from);
    std::vector<char> chunk(size >= 0 && size < static_cast<std::int64_t>(kCopyChunkBytes)
                                ? static_cast<std::size_t>(size) + 1
                                : kCopyChunkBytes);
    for (;;) {
        const auto got = ReadBytes(from, chunk.data(), chunk.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        const auto bytes = static_cast<std::size_t>(got);
        if (!WriteBytes(to, chunk.data(), bytes) || !Wrote(to, bytes, count)) {
            return false;
        }
        if (between && !between()) {
            return false;
        }
    }
}

std::int64_t EndOfCompleteLines(FileId file, std::int64_t size) {
    std::int64_t end = size - size % kUnitBytes;
    std::vector<char16_t> chunk(kTailChunkBytes / sizeof(char16_t));
    while (end > 0) {
        const std::int64_t units =
            std::min<std::int64_t>(end / kUnitBytes, static_cast<std::int64_t>(chunk.size()));
        const std::int64_t from = end - units * kUnitBytes;
        if (!ReadAt(file, from, chunk.data(), static_cast<std::size_t>(units) * sizeof(char16_t))) {
            return -1;
        }
        for (std::int64_t i = units; i > 0; --i) {
            if (chunk[static_cast<std::size_t>(i - 1)] == u'\n') {
                return from + i * kUnitBytes;
            }
        }
        end = from;
    }
    return 0;
}

// From the end towards the start, a chunk at a time: each line feed found
// ends the line before the one whose end is known, which is then copied.
bool CopyLinesNewestFirst(FileId from, std::int64_t end, FileId to, CopyCount& count,
                          const BetweenChunks& between) {
    const std::int64_t units = end / kUnitBytes;
    std::vector<char16_t> chunk(static_cast<std::size_t>(
        std::clamp<std::int64_t>(units, 1, static_cast<std::int64_t>(kChunkUnits))));
    LineWriter out(to, count);
    std::int64_t lineEnd = units; // one past the line feed of the next line to copy
    std::int64_t chunkEnd = units;
    while (lineEnd > 0) {
        const std::int64_t chunkStart =
            std::max<std::int64_t>(0, chunkEnd - static_cast<std::int64_t>(chunk.size()));
        const auto read = static_cast<std::size_t>(chunkEnd - chunkStart);
        if (!ReadAt(from, chunkStart * kUnitBytes, chunk.data(), read * sizeof(char16_t))) {
            return false;
        }
        // The line from `start` to lineEnd, which starts in this chunk.
        const auto copyLine = [&](std::int64_t start) {
            if (lineEnd > chunkEnd) {
                return CopyLineFromFile(from, start, lineEnd, out, count);
            }
            const std::u16string_view line(chunk.data() + (start - chunkStart),
                                           static_cast<std::size_t>(lineEnd - start));
            if (IsTornLine(line)) {
                ++count.tornLines;
                return true;
            }
            return out.Put(line);
        };
        for (std::int64_t i = chunkEnd - 1; i >= chunkStart; --i) {
            if (chunk[static_cast<std::size_t>(i - chunkStart)] == u'\n' && i + 1 < lineEnd) {
                if (!copyLine(i + 1)) {
                    return false;
                }
                lineEnd = i + 1;
            }
        }
        if (chunkStart == 0) {
            if (!copyLine(0)) {
                return false;
            }
            lineEnd = 0;
        }
        chunkEnd = chunkStart;
        if (between && !between()) {
            return false;
        }
    }
    return out.Flush();
}
