// The stations of a floor: a log file given is a station of its own; a
// folder is searched, with its subfolders, for folders holding a log, lines
// waiting beside one, or archives of one. Each is read in place, never
// written.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

struct Station {
    std::string name;                            // UTF-8, folders separated by '/'
    std::vector<std::filesystem::path> archives; // oldest first
    std::filesystem::path log; // log.txt; its newest lines may wait beside it only
};

// The stations under `path`, sorted by name, depth first. False (with a
// message on `err`) when `path` cannot be read.
bool FindStations(const std::filesystem::path& path, std::vector<Station>& stations,
                  std::ostream& err);

// A file's name as the report names it: UTF-8.
std::string FileNameOf(const std::filesystem::path& path);
