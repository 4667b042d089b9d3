// A store's SQLite file, below the store's calls: opened with its pragmas
// (WAL, so that a reader is never held up by the update under way), its
// layout read, its tables made, or dropped where they are of another
// layout, and a damaged one set aside beside itself.
#pragma once

#include "history/history_store.h"

#include <sqlite3.h>

#include <filesystem>
#include <string>

// What opening a store's file found, with the connection: none where it
// failed (`message` says why), else ready for the store's statements.
struct StoreFile {
    sqlite3* db = nullptr;
    StoreOpened how = StoreOpened::Failed;
    std::string message;
};
StoreFile OpenStoreFile(const std::filesystem::path& file, StoreUse use);
