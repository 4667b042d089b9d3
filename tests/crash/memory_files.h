// A file system in memory behind the log's file operations, for the crash
// explorer. Beside what each file holds now, it keeps what a power cut could
// leave of it: the file's content at its last flush and every change since,
// in order, and the folder's names at its last flush and every change of a
// name since. A hook sees each change as it happens, so that the states a
// cut at that moment could leave can be built and tried.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Contents are shared between a file system and its copies (the explorer
// keeps one for every moment of a recovery), and copied only when written.
using Bytes = std::shared_ptr<const std::string>;

// One change to a file's data since its last flush.
struct DataChange {
    std::int64_t offset = 0;
    Bytes bytes;             // written at `offset`
    std::int64_t cutTo = -1; // or, when not -1, the file cut to this size
};

struct MemoryFile {
    Bytes data = std::make_shared<const std::string>();        // what the file holds now
    Bytes flushedData = std::make_shared<const std::string>(); // at its last flush
    std::vector<DataChange> unflushed;                         // the changes since, in order
};

// One change of a name since the folder's last flush.
struct NameChange {
    std::string from; // empty: a file created as `to`
    std::string to;   // empty: `from` removed
    int file = 0;
};

struct MemoryFiles {
    std::map<std::string, int> names;        // path -> file
    std::map<std::string, int> flushedNames; // at the folder's last flush
    std::vector<NameChange> nameChanges;     // since then, in order
    std::map<int, MemoryFile> files;
    int nextFile = 1;
    // Paths that another program holds open without sharing delete, as a
    // viewer on Windows may: they cannot be replaced or removed, only
    // rewritten in place.
    std::set<std::string> held;
    std::set<std::string> locks; // named locks held now
    // Called after every change that a power cut could catch half-way.
    std::function<void()> afterChange;
    std::uint64_t changes = 0;
    std::uint64_t folderFlushes = 0;
};

// The file system that the file operations act on from now on; returns the
// one they acted on before.
MemoryFiles* UseMemoryFiles(MemoryFiles* files);

// The file operations act on `files` while this lives, then on the one before.
class UsingMemoryFiles {
  public:
    explicit UsingMemoryFiles(MemoryFiles& files) : before_(UseMemoryFiles(&files)) {}
    ~UsingMemoryFiles() { UseMemoryFiles(before_); }
    UsingMemoryFiles(const UsingMemoryFiles&) = delete;
    UsingMemoryFiles& operator=(const UsingMemoryFiles&) = delete;

  private:
    MemoryFiles* before_;
};

// Path -> bytes of the files on a disk.
using Contents = std::map<std::string, Bytes>;

// A file system holding exactly `contents`, all of it on the disk, as it is
// found after a power cut.
void LoadFlushedContents(MemoryFiles& files, const Contents& contents);

// Every file as it is now.
Contents CurrentContents(const MemoryFiles& files);
