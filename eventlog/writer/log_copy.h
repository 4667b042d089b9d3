// Copying a log's lines from one open file into another in fixed chunks, as
// they are or newest first, so that a fold needs the same memory whatever
// the size of the files it reads. What a copy writes goes out to the disk
// as it goes, and it stops between two chunks when asked to.
#pragma once

#include "os/file_io.h"

#include <cstdint>
#include <functional>

// Called after each chunk a copy reads; false stops the copy there.
using BetweenChunks = std::function<bool()>;

struct CopyCount {
    std::uint64_t bytesWritten = 0;
    std::uint64_t tornLines = 0; // left out (log_files.h: IsTornLine)
};

// Copies the rest of `from` to the end of what was written to `to` so far.
bool CopyFileContent(FileId from, FileId to, CopyCount& count, const BetweenChunks& between);

// Where the last complete line of an open file of lines (oldest first) ends,
// in bytes: a crash can leave half a line, or half a code unit, after it.
// -1 when the file cannot be read.
std::int64_t EndOfCompleteLines(FileId file, std::int64_t size);

// Copies the lines of `from`, a file of waiting lines (oldest first) whose
// complete lines end at `end` bytes, into `to` newest first. A torn line is
// left out and counted.
bool CopyLinesNewestFirst(FileId from, std::int64_t end, FileId to, CopyCount& count,
                          const BetweenChunks& between);
