// One update of the store over a floor.
#include "history/floor_update.h"

#include "history/station_update.h"
#include "history/turn_store.h"
#include "os/ordered_work.h"

#include <exception>
#include <memory>

namespace {

// Stations read side by side, a core each; and read at most this many
// ahead of the one whose writes go in, each keeping a few megabytes.
constexpr std::size_t kMostReaders = 4;
constexpr std::size_t kStationsAhead = 2;

void Count(FloorUpdate& update, StationUpdated updated) {
    switch (updated) {
    case StationUpdated::Gained:
        ++update.gained;
        break;
    case StationUpdated::Whole:
        ++update.whole;
        break;
    case StationUpdated::Unreadable:
        ++update.unreadable;
        break;
    }
}

} // namespace

FloorUpdate UpdateFloor(HistoryStore& store, const std::vector<Station>& stations) {
    FloorUpdate update;
    if (!store.BeginUpdate()) {
        update.why = store.Error();
        return update;
    }
    try {
        RunInOrder(stations.size(), WorkersFor(kMostReaders), kStationsAhead,
                   [&](std::size_t index, const Turn& turn) {
                       auto writes = std::make_shared<TurnStore>(store, turn);
                       const StationUpdated updated = UpdateStation(*writes, stations[index]);
                       return WriteResults([writes, updated, &update] {
                           writes->Write();
                           Count(update, updated);
                       });
                   });
    } catch (const std::exception& error) {
        store.AbandonUpdate();
        update.why = error.what();
        return update;
    }
    if (!store.Error().empty() || !store.CommitUpdate()) {
        update.why = store.Error();
        store.AbandonUpdate();
        return update;
    }
    update.kept = true;
    return update;
}
