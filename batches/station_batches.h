// A station's lines, oldest first, read by the station's reader through the
// batch rule as they are read; and what of it is worth a message: a file
// that cannot be read, unreadable lines, a file that ends in half a
// character, a reference with a broken character, a stretch of the log that
// more than one window wrote.
#pragma once

#include "batches/batch_rule.h"
#include "batches/station_reader.h"
#include "floor/stations.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Messages are kept for this many lines of a station at most, of each kind.
inline constexpr std::size_t kMessagesPerStation = 10;

struct StationMessages {
    std::vector<std::string> problems;                      // files that could not be read, and why
    std::vector<std::pair<LineAt, std::string>> unreadable; // where, first characters
    bool oddByte = false;
    std::vector<LineAt> surrogates;    // reference lines holding a broken character
    std::vector<SharedStretch> shared; // stretches that more than one window wrote
};

struct StationRead {
    StationTotals totals;
    StationMessages messages;
    std::vector<StationFile> files;
    bool allRead = true;
};

// Each line as the rule took it, and the batch it went into (for an end
// line, the batch it ended).
using LineSink = std::function<void(const LineRead& line, LineAt at, const TakenInto& batch)>;

// Reads every file of `station` through the rule; each batch and shared
// stretch goes to `out` as it ends, each line to `lines`, if given; the
// lines' times as seconds unless they are skipped.
StationRead ReadStationBatches(const Station& station, const BatchOutput& out,
                               const LineSink& lines = {}, LineSeconds seconds = LineSeconds::Read);

// "station: file line N", the line counted from its file's start.
std::string LineName(const Station& station, const std::vector<StationFile>& files, LineAt at);
