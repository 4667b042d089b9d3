// The files beside a station's log, by name, and the rule that says which
// of them hold its lines while a journal waits. The writer's recovery acts
// by this rule and every reader reads by it, so both always agree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr std::u16string_view kLogFileName = u"log.txt";

struct LogFiles {
    std::u16string log;        // log.txt, newest line first
    std::u16string pending;    // lines not yet captured for a fold, oldest first
    std::u16string folding;    // lines captured for the fold under way, oldest first
    std::u16string folded;     // lines of the journal not yet in the log, oldest first
    std::u16string temp;       // a new log being written
    std::u16string journal;    // a complete new log: the truth while it exists
    std::u16string appendLock; // held while the pending file is appended to or captured
    std::u16string foldLock;   // held through a fold
};

LogFiles LogFilesBeside(std::u16string_view logPath);
// The same into `files`, in the room its names have.
void NameLogFilesBeside(std::u16string_view logPath, LogFiles& files);

// True for the name of a log, or of a file beside it that holds lines of it
// (waiting lines, a journal): a folder holding one is a station's.
bool HoldsLogLines(std::u16string_view fileName);

// A journal is the log's truth while it exists, unless someone removed the
// log by hand before the fold that made the journal began to replace the
// log: then only the lines that had not reached the log survive, those of
// the folding file, which is returned. None while there is no journal, or
// the log exists, or the replace had begun (the folding file was marked
// folded): a replace that a file system makes as a removal and a rename
// (FAT) can leave a journal and no log, and the journal is the log then.
std::optional<std::u16string> LinesOutlivingRemovedLog(const LogFiles& files);

// A line of a file of waiting lines that holds U+0000 was torn by a power
// cut: a page of it never reached the disk and reads as zeros. The station
// never writes U+0000 (a control's text ends before one), so this needs no
// look at the line's fields, which may hold anything a reader typed.
bool IsTornLine(std::u16string_view line);
