// The event log: log.txt beside the executable, UTF-16LE without a byte-order
// mark, LF line ends, newest line first. Its parts: the line format
// (log_format.h), the files beside the log (log_files.h), the durable append
// and the fold (log_store.h), the writer that every event goes through
// (log_writer.h), the read-only view of a station's files (log_view.h) and
// View Log (log_viewer_win32.h).
#pragma once

#include "eventlog/contract/log_files.h"
#include "eventlog/contract/log_format.h"
#include "eventlog/writer/log_writer.h"

#include <optional>
#include <string>

// The local time now, formatted; none if it cannot be made.
std::optional<std::u16string> FormatTimestamp();
// The station's log: log.txt beside the executable, and the files beside
// it; none when its path cannot be made. The writer is given it once.
std::optional<LogFiles> StationLogFiles();
