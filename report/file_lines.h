// A file of UTF-16LE lines read line by line, from its end towards its start
// or from its start towards its end, in large chunks, so memory stays flat
// whatever the file's size. Files are opened sharing read, write and delete,
// so a station can always replace its log while it is read.
#pragma once

#include "eventlog/log_file.h"
#include "eventlog/log_view.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FileLines {
    FileLines() = default;
    FileLines(FileLines&& other) noexcept;
    FileLines& operator=(FileLines&&) = delete;
    ~FileLines();

    FileId file = kNoFile;
    std::int64_t size = 0;        // in code units, up to where lines are read
    std::vector<char16_t> buffer; // file units from `bufferStart` on
    std::int64_t bufferStart = 0; // in code units from the file's start
    std::int64_t bufferEnd = 0;   // one past the buffer's last unit
    std::int64_t cursor = 0;      // where the next line begins (forward) or ends (backward)
    bool started = false;
    bool done = false;
    bool oddByte = false; // the file ends in half a code unit, which is left out
    std::uint64_t linesRead = 0;
    std::int64_t chunkUnits = std::int64_t{1} << 21; // 4 MiB a read
};

// Opens `path` and reads at most its first `limitBytes` (all of it when
// negative). With `dropUnterminated`, text after the last line feed is no
// line: a writer was cut short there. False (with `error`) when the file
// cannot be read.
bool OpenFileLines(FileLines& reader, std::u16string_view path, std::string& error,
                   bool dropUnterminated = false, std::int64_t limitBytes = -1);

void CloseFileLines(FileLines& reader);

// The lines beside a station's log, opened together: the log or the journal
// that replaces it and the lines waiting beside it, newest part first.
struct LogPartLines {
    LogPart part;
    FileLines lines;
};

// Opens every part at once, so what is read is one moment of the station:
// a fold that moves lines between the parts meanwhile is seen, and the
// parts are opened again. A folder where a part should be cannot be read.
bool OpenLogParts(std::u16string_view logPath, std::vector<LogPartLines>& parts,
                  std::string& error);

// The next line towards the file's start, without its line feed; false at
// the start, or on a read error (then `error` is set). The view lasts until
// the next call.
bool NextLineBackwards(FileLines& reader, std::u16string_view& line, std::string& error);

// The next line towards the file's end, the same way.
bool NextLineForwards(FileLines& reader, std::u16string_view& line, std::string& error);
