// A zip archive written front to back, its entries deflated as they are
// streamed, so that memory stays flat whatever their size, into a new file
// that the caller opened and closes; patches of headers go back to offsets
// already written.
#pragma once

#include "os/file_io.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The classic format's field sizes; the writer never needs the 64-bit one.
inline constexpr std::uint64_t kZipLargest = 0xFFFFFFFEu;
inline constexpr std::size_t kZipMostEntries = 0xFFFF;

enum class ZipError { None, CannotWrite, TooLarge };

class ZipWriter {
  public:
    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Writes into `file`, empty and open for writing at any offset.
    bool Begin(FileId file);
    // Starts an entry. Its first `headBytes` bytes are known only when it
    // ends: room for them is kept, uncompressed, and filled by EndEntry.
    bool BeginEntry(std::string_view name, std::size_t headBytes = 0);
    bool Write(std::string_view bytes);
    // Ends the entry; `head` is exactly the `headBytes` kept at its start.
    bool EndEntry(std::string_view head = {});
    // Writes the central directory and forces the archive to the disk.
    bool Finish();

    // The first failure, which every later call repeats.
    ZipError error() const { return error_; }
    // Bytes of the current entry so far, before compression.
    std::uint64_t entryBytes() const { return entry_.size; }

  private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t compressed = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0; // of its local header
        std::uint64_t headOffset = 0;
        std::size_t headBytes = 0;
    };

    bool Fail(ZipError error);
    bool Put(std::string_view bytes);
    bool FlushBuffer();
    bool Deflate(std::string_view bytes, bool finish);

    struct Stream;
    std::unique_ptr<Stream> stream_;
    FileId file_ = kNoFile;
    std::uint64_t written_ = 0; // bytes of the archive so far, buffered ones too
    std::string buffer_;
    std::string deflated_;
    Entry entry_;
    bool inEntry_ = false;
    std::vector<Entry> entries_;
    ZipError error_ = ZipError::None;
};
