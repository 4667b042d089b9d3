// Bringing the store's record of one station up to date: only what its
// files gained since the record is read (everything, when the store has no
// record of it or its files are not those of the record and more), through
// the rule as it stood, and its new lines, what the rule told of them and
// the codes scanned go into the store with the new record.
#pragma once

#include "floor/stations.h"
#include "history/history_store.h"

#include <string>

enum class StationUpdated {
    Gained,     // what it gained was taken
    Whole,      // taken again whole (new, or its files changed)
    Unreadable, // a file could not be read: the store keeps what it had
};

// Within an update of the store (HistoryStore::BeginUpdate).
StationUpdated UpdateStation(HistoryStore& store, const Station& station);
