// What the crash and I/O-error explorers hold a station's files to after a
// recovery: every line promised is there exactly once, in order, newest
// first, across log.txt and its archives; no line appears that was never
// written, none twice, none garbled; what log.txt held before is still
// there; the lines kept are every line up to some line, so a cut takes the
// newest lines, never an older one; the report's read-only view of the
// files before the recovery read the same lines as the recovery then wrote;
// nothing is left beside the log.
#pragma once

#include "eventlog/contract/log_files.h"
#include "tests/system/crash/memory_files.h"

#include <string>
#include <string_view>
#include <vector>

inline constexpr char16_t kExplorerExe[] = u"/station/Quorvel.exe";
extern const std::string kExplorerLog;
extern const LogFiles kExplorerFiles;

// Line `number` as the writer writes it; made once each.
const std::u16string& Line(long number);

Bytes ToBytes(std::u16string_view text);

// What the writer had been told, and what it had answered.
struct Promises {
    long written = 0;                 // lines 1..written were handed to it; any may survive
    long seeded = 0;                  // lines 1..seeded were on the disk before it ran
    std::vector<bool> durable{false}; // by number: it must survive
    std::size_t durableCount = 0;
    // By number, the instance that wrote it (0 unless set): the lines of
    // one instance keep their order, those of two may interleave anyhow.
    std::vector<int> instance;

    void MakeDurable(long number);
};

// A log of lines count..1, newest first, as it is on the disk before
// anything runs: each of them promised.
Contents SeededLog(long count, Promises& promises);

// The lines the report reads from a station's files as they are, newest
// first, one after another: the parts of the read-only view, then the
// archives from the newest.
std::u16string ViewText(MemoryFiles& disk, std::string& error);

// The check of `after`, what a recovery made of `before`, whose view was
// `view`; empty when it holds, else what is wrong. `inOrder`: `before` is
// what a disk that keeps each file's changes in order left, so the lines
// that survive are every line of an instance up to some line.
std::string CheckRecovered(const Contents& before, const Contents& after,
                           const std::u16string& view, const Promises& promises,
                           bool inOrder = true);

// The promises that hold after a power cut where only the lines seeded on
// the disk were known to be flushed.
Promises SeededOnly(const Promises& promises);

// The files on `contents` that hold a line, by name: a set of names stands
// for the states of the same files.
std::string NamesOf(const Contents& contents);
