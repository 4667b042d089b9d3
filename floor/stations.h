// The stations of a floor: a log file given is a station of its own; a
// folder is searched, with its subfolders, for folders holding a log, lines
// waiting beside one, or archives of one. Each is read in place, never
// written.
#pragma once

#include "floor/messages.h"
#include "os/file_io.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct Station {
    std::string name;                            // UTF-8, folders separated by '/'
    std::string floor;                           // the own name of the FLOOR it was found under
    std::vector<std::filesystem::path> archives; // oldest first
    std::filesystem::path log; // log.txt; its newest lines may wait beside it only
    // Its log's path as text, made once when it is found: what every reader
    // opens and what the board knows the station by.
    std::u16string key;
    // Its folder as the search found it, when the search kept its listings
    // and the folder's look was settled: no file came or went since.
    std::optional<PathStatus> settledFolder;
};

// The folders a search listed, kept by a caller that finds the same floor
// again and again: a folder that looks as it did, since long enough that a
// change would show in its time, is not listed again.
struct FolderListings {
    struct Entry {
        std::filesystem::path path;
        std::u16string name; // of `path`, kept: a quiet refresh asks it of every entry
        bool folder = false; // a folder to search, not a link to one
    };
    struct Listing {
        PathStatus look;
        std::vector<Entry> entries; // sorted by name
    };
    std::map<std::u16string, Listing> byFolder;
};

// A station of `name` under the FLOOR `floor` whose log is `log`.
Station StationAt(std::string name, std::string floor, std::filesystem::path log);

// The stations under `path`, sorted by name, depth first. False (with a
// message) when `path` cannot be read. With `listings`, the folders
// listed last time are used where they did not change, and kept for next
// time.
bool FindStations(const std::filesystem::path& path, std::vector<Station>& stations,
                  Messages& messages, FolderListings* listings = nullptr);

// How far a search goes: the folder only, or its subfolders too.
enum class SearchDepth { Folder, All };

// The stations in `folder`, named `name` under the FLOOR named `floor` (the
// FLOOR's own name when `name` is empty), as FindStations finds them there.
bool FindStationsIn(const std::filesystem::path& folder, const std::string& name,
                    const std::string& floor, SearchDepth depth, std::vector<Station>& stations,
                    Messages& messages, FolderListings* listings = nullptr);

// A FLOOR given, in parts that can be searched one by one: a log file given,
// or a folder, with its own files and its subfolders.
struct FloorParts {
    std::string floor;                          // the FLOOR's own name
    bool file = false;                          // a log file given
    std::vector<std::filesystem::path> folders; // the folder's subfolders, sorted by name
    // The folder as it looked when listed, when that look was settled: while
    // it looks the same, no subfolder came or went.
    std::optional<PathStatus> settledLook;

    bool operator==(const FloorParts& other) const {
        return floor == other.floor && file == other.file && folders == other.folders;
    }
};
enum class FloorListing { Unreadable, AsBefore, Listed };
// Lists the FLOOR at `path` into `parts`, or finds its folder as it looked
// when last listed, `settledLook`: then nothing came or went, `parts` is
// left alone and AsBefore returned. Unreadable comes with a message on
// its message.
FloorListing ListFloor(const std::filesystem::path& path,
                       const std::optional<PathStatus>& settledLook, FloorParts& parts,
                       Messages& messages);

// A file's name as the report names it: UTF-8, a byte that is not UTF-8
// shown as U+FFFD.
std::string FileNameOf(const std::filesystem::path& path);

// Gives each station a name of its own across every FLOOR: names that clash
// get their FLOOR's own name before them ("a/line-1", "b/line-1"), and names
// that still clash (bytes shown alike, FLOORs of one name) a number after
// them ("line-\uFFFD~2"), in the order found.
void MakeStationNamesUnique(std::vector<Station>& stations);
// A station's name as found, and the own name of the FLOOR it was found under.
struct FoundName {
    std::string name;
    std::string floor;

    bool operator==(const FoundName&) const = default;
};
// The same for names found, in their order.
std::vector<std::string> UniqueStationNames(const std::vector<FoundName>& found);
