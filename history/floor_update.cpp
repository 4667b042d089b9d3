// One update of the store over a floor.
#include "history/floor_update.h"

#include "history/station_update.h"

#include <exception>

FloorUpdate UpdateFloor(HistoryStore& store, const std::vector<Station>& stations) {
    FloorUpdate update;
    if (!store.BeginUpdate()) {
        update.why = store.Error();
        return update;
    }
    try {
        for (const Station& station : stations) {
            switch (UpdateStation(store, station)) {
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
