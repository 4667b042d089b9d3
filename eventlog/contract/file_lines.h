// A file of UTF-16LE lines read line by line, from its end towards its start
// or from its start towards its end, in large chunks, so memory stays flat
// whatever the file's size. Files are opened sharing read, write and delete,
// so a station can always replace its log while it is read.
#pragma once

#include "os/file_io.h"
#include "eventlog/contract/log_view.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class FileLines {
  public:
    FileLines() = default;
    FileLines(FileLines&& other) noexcept;
    FileLines& operator=(FileLines&&) = delete;
    ~FileLines();

    // Opens `path`. With `waitingLines`, it holds lines waiting beside a log
    // (log_files.h): text after the last line feed is no line, as a writer
    // was cut short there, and a torn line is none either. False (with
    // `error`) when the file cannot be read.
    bool Open(std::u16string_view path, std::string& error, bool waitingLines = false);
    void Close();
    // What the last Open found.
    OpenResult Opened() const { return opened_; }

    // The next line towards the file's start, without its line feed; false at
    // the start, or on a read error (then `error` is set). The view lasts
    // until the next call.
    bool NextBackwards(std::u16string_view& line, std::string& error);
    // The next line towards the file's end, the same way.
    bool NextForwards(std::u16string_view& line, std::string& error);

    // Code units of the file's lines.
    std::int64_t Units() const { return units_; }
    // The file ends in half a code unit, which is left out (and no line).
    bool EndsInHalfUnit() const { return oddByte_; }
    // Lines read so far, torn ones too: a line's number in the file.
    std::uint64_t LinesRead() const { return linesRead_; }
    // Torn lines passed over so far, and a line cut short at the end of
    // waiting lines, from the start.
    std::uint64_t TornLines() const { return tornLines_; }
    // Code units the lines read forwards so far took, line feeds included.
    std::int64_t UnitsTaken() const { return cursor_; }
    // Reads only the first `units` code units; before the first line.
    void ReadOnlyFirst(std::int64_t units);
    // `count` code units from unit `from` on, wherever the reading is.
    bool ReadUnits(std::int64_t from, char16_t* into, std::size_t count) const;
    // How many code units one read takes (256 KiB worth unless set).
    void SetChunkUnits(std::int64_t units) { chunkUnits_ = units; }

  private:
    using Next = bool (FileLines::*)(std::u16string_view&, std::string&);
    bool NextWhole(Next next, std::u16string_view& line, std::string& error);
    bool NextBackwardsOfAny(std::u16string_view& line, std::string& error);
    bool NextForwardsOfAny(std::u16string_view& line, std::string& error);
    bool FindLinesEnd(bool dropUnterminated);
    bool ReadEarlierChunk();
    bool ReadLaterChunk();
    const char16_t* UnitsAt(std::int64_t index) const;

    FileId file_ = kNoFile;
    OpenResult opened_ = OpenResult::Failed;
    std::int64_t units_ = 0;       // of the lines
    std::int64_t end_ = 0;         // in code units, up to where lines are read
    std::vector<char16_t> buffer_; // file units from `bufferStart_` on
    std::int64_t bufferStart_ = 0; // in code units from the file's start
    std::int64_t bufferEnd_ = 0;   // one past the buffer's last unit
    std::int64_t cursor_ = 0;      // where the next line begins (forward) or ends (backward)
    bool started_ = false;
    bool done_ = false;
    bool oddByte_ = false;
    bool waitingLines_ = false;
    std::uint64_t linesRead_ = 0;
    std::uint64_t tornLines_ = 0;
    // 256 KiB a read: a chunk stays in the cache while its lines are split.
    std::int64_t chunkUnits_ = std::int64_t{1} << 17;
};
