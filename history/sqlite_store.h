// The history store in a SQLite file: WAL, so that a reader (the command
// line, the board's pages) is never held up by the update under way, and
// one transaction for each update. sqlite3.h stays behind this header.
#pragma once

#include "history/history_store.h"

#include <filesystem>
#include <memory>
#include <string>

// What opening a store found.
enum class StoreOpened {
    Opened,   // a store of this layout, or a new one
    Rebuilt,  // a store of an older layout, emptied to be built again
    SetAside, // a damaged store, renamed beside itself; a new one is made
    Failed,   // none can be opened or made here (`message` says why)
};

struct OpenedStore {
    std::unique_ptr<HistoryStore> store;
    StoreOpened how = StoreOpened::Failed;
    std::string message; // what was done, for the user: where the damaged one went, ...
};

// A reader's store is opened as it is, or not at all: only the one that
// keeps it (the board's keeper, or the command line's update) makes,
// empties or sets aside a store.
enum class StoreUse { Keep, Read };
OpenedStore OpenSqliteStore(const std::filesystem::path& file, StoreUse use = StoreUse::Keep);

// A store found damaged while in use (its connection closed), renamed
// beside itself with the files SQLite keeps beside it: what was done, for
// the user. The next open makes a new one.
std::string SetAsideStore(const std::filesystem::path& file);
