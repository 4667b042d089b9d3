// A newest-first log read from its end to its start in large chunks, so its
// lines come oldest first while memory stays flat whatever the file's size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

struct ReverseLines {
    std::ifstream file;
    std::vector<char16_t> buffer; // file units from `bufferStart` on
    std::int64_t bufferStart = 0; // in code units from the file's start
    std::int64_t cursor = 0;      // the next line ends before this unit
    bool done = false;
    bool oddByte = false; // the file ends in half a code unit, which is left out
    std::uint64_t linesRead = 0;
};

// Opens `path`; false (with `error`) when it cannot be read.
bool OpenReverseLines(ReverseLines& reader, const std::filesystem::path& path, std::string& error);

// The next line towards the file's start, without its line feed; false at
// the start, or on a read error (then `error` is set). The view lasts until
// the next call.
bool NextLineBackwards(ReverseLines& reader, std::u16string_view& line, std::string& error);
