// Bringing the store up to date with a floor's stations, in one
// transaction: each station's new lines are taken, a station whose files
// cannot all be read keeps what the store had of it (the questions read its
// files instead). A store that cannot take the update (its disk is full, it
// is damaged) is left as it was.
#pragma once

#include "floor/stations.h"
#include "history/history_store.h"

#include <cstddef>
#include <string>
#include <vector>

struct FloorUpdate {
    bool kept = false;      // the update is in the store
    std::string why;        // why not
    std::size_t gained = 0; // stations whose new lines were taken
    std::size_t whole = 0;  // stations taken whole (new, or their files changed)
    std::size_t unreadable = 0;
};

FloorUpdate UpdateFloor(HistoryStore& store, const std::vector<Station>& stations);
