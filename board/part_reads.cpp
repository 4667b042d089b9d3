// The readers' side of the floor: a listing and a part's read, each run on
// a reader, whatever a share does meanwhile.
#include "board/part_reads.h"

#include "base/path_text.h"
#include "base/utf16.h"

namespace part_reads {

void ListOnReader(ListRead& read) {
    try {
        read.listing = ListFloor(read.path, read.settledLook, read.parts, read.messages);
    } catch (const std::exception& error) {
        read.messages.push_back(Utf16ToUtf8(PathText(read.path)) +
                                ": listing failed: " + error.what());
        read.listing = FloorListing::Unreadable;
    }
}

namespace {

void FindPartStations(PartRead& read) {
    switch (read.kind) {
    case PartKind::File:
        read.ok = FindStations(read.path, read.found, read.messages);
        break;
    case PartKind::Own:
        read.ok = FindStationsIn(read.path, "", read.floor, SearchDepth::Folder, read.found,
                                 read.messages, &read.listings);
        break;
    case PartKind::Folder:
        read.ok = FindStationsIn(read.path, read.name, read.floor, SearchDepth::All, read.found,
                                 read.messages, &read.listings);
        break;
    }
}

} // namespace

void ReadOnReader(PartRead& read) {
    try {
        FindPartStations(read);
        for (const Station& station : read.found) {
            StationCache& cache = read.caches[station.key];
            read.tiles.push_back(RefreshStation(cache, station, read.now, read.idleSeconds));
            read.foundCaches.push_back(&cache);
        }
    } catch (const std::exception& error) {
        read.messages.push_back(Utf16ToUtf8(PathText(read.path)) +
                                ": reading failed: " + error.what());
        read.ok = false;
        read.found.resize(read.tiles.size());
    }
}

void ClearForNextRead(PartRead& read) {
    read.ok = true;
    read.messages.clear();
    read.found.clear();
    read.foundCaches.clear();
    read.tiles.clear();
    read.done = false;
}

} // namespace part_reads
