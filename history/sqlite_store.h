// The history store in a SQLite file: WAL, so that a reader (the command
// line, the board's pages) is never held up by the update under way, and
// one transaction for each update. sqlite3.h stays behind this header.
#pragma once

#include "history/history_store.h"

#include <filesystem>
#include <memory>
#include <string>

// A store opened, or why none was (StoreOpened, StoreUse: history_store.h).
struct OpenedStore {
    std::unique_ptr<HistoryStore> store;
    StoreOpened how = StoreOpened::Failed;
    std::string message; // what was done, for the user: where the damaged one went, ...
};

OpenedStore OpenSqliteStore(const std::filesystem::path& file, StoreUse use = StoreUse::Keep);

// A store found damaged while in use (its connection closed), renamed
// beside itself with the files SQLite keeps beside it: what was done, for
// the user. The next open makes a new one.
std::string SetAsideStore(const std::filesystem::path& file);
