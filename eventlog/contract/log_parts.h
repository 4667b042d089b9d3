// The lines beside a station's log, opened together: the log, or the
// journal that replaces it, and the lines waiting beside it, newest part
// first, each read by the reader of lines.
#pragma once

#include "eventlog/contract/file_lines.h"
#include "eventlog/contract/log_view.h"

#include <string>
#include <string_view>
#include <vector>

struct LogPartLines {
    LogPart part;
    FileLines lines;
};

// Opens every part at once, so what is read is one moment of the station:
// a fold that moves lines between the parts meanwhile is seen, and the
// parts are opened again. A folder where a part should be cannot be read.
bool OpenLogParts(std::u16string_view logPath, std::vector<LogPartLines>& parts,
                  std::string& error);
