// A station's lines, oldest first, read from its archives, its log and the
// lines waiting beside it, grouped into batches as they are read; and what of
// it is worth a message: a file that cannot be read, unreadable lines, a file
// that ends in half a character, a reference with a broken character.
#pragma once

#include "table/batches.h"
#include "floor/stations.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Messages are kept for this many lines of a station at most, of each kind.
inline constexpr std::size_t kMessagesPerStation = 10;

// A file of the station as it was read, oldest line first.
struct StationFile {
    std::string name;
    bool newestFirst = true; // read from its end
    std::uint64_t lines = 0;
};

struct StationMessages {
    std::vector<std::string> problems;                      // files that could not be read, and why
    std::vector<std::pair<LineAt, std::string>> unreadable; // where, first characters
    bool oddByte = false;
    std::vector<LineAt> surrogates; // reference lines holding a broken character
};

struct StationRead {
    StationTotals totals;
    StationMessages messages;
    std::vector<StationFile> files;
    bool allRead = true;
};

// Reads every file of `station`; each batch goes to `sink` as it ends.
StationRead ReadStationBatches(const Station& station, const BatchSink& sink);

// "station: file line N", the line counted from its file's start.
std::string LineName(const Station& station, const std::vector<StationFile>& files, LineAt at);
