// A file system in memory behind the log's file operations, for the crash
// and I/O-error explorers. Beside what each file holds now, it keeps what a
// power cut could leave of it: the file's content at its last flush and
// every change since, in order, and the folder's names at its last flush and
// every change of a name since. A hook sees each change as it happens, so
// that the states a cut at that moment could leave can be built and tried.
// Every call of the file operations is counted, and any one of them can be
// made to fail, before or after it did its work. Calls from several threads
// (the window's and the writer's) take turns, one whole call at a time, its
// hooks included.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

// What a failing call had done when it reported its failure. An error's kind
// shows only through that: EACCES refuses (nothing done), ENOSPC stops a
// write part way, EIO comes before the call did anything or after it did
// all of it (a share whose answer was lost).
enum class FaultEffect {
    Nothing,
    All,
    Part, // of a write: its first half written; of anything else, as Nothing
};

struct Fault {
    std::uint64_t call = 0; // the number of the failing call, from 1
    FaultEffect effect = FaultEffect::Nothing;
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
    // Called after every change that a power cut could catch half-way, with
    // what the change was ("write", "flush", "rename", ...) and the name it
    // was made under (for a rename, the new one).
    std::function<void()> afterChange;
    std::uint64_t changes = 0;
    const char* lastChange = "";
    std::string lastChangePath;
    std::uint64_t folderFlushes = 0;
    // Every call of the file operations, counted; with `callKinds` on, the
    // kind of each ("rename", "write", ...) is kept in order.
    std::uint64_t calls = 0;
    std::optional<Fault> fault;
    // Called once the failing call is done, as the next call begins.
    std::function<void()> afterFault;
    bool keepCallKinds = false;
    std::vector<const char*> callKinds;
    // A rename over an existing name is a removal of that name and then a
    // rename, two changes a power cut can fall between, as on FAT and exFAT.
    bool replaceInTwoSteps = false;
    // A named lock held by another thread is waited for, as the threads of
    // one process wait; without this, one thread drives every instance and a
    // lock that is held stays held.
    bool locksWait = false;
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

// Called before each call of the file operations that no other call made
// (never from within a hook), on the calling thread and without the file
// system held: it may wait for another thread's calls. Empty: none.
void SetBeforeEachCall(std::function<void()> hook);

// True when this thread holds the named lock `name`.
bool ThisThreadHoldsNamedLock(std::u16string_view name);

// Holds the file systems as a call does, so that what a hook reads is not
// changed meanwhile by another thread.
std::unique_lock<std::recursive_mutex> HoldMemoryFiles();

// Path -> bytes of the files on a disk.
using Contents = std::map<std::string, Bytes>;

// A file system holding exactly `contents`, all of it on the disk, as it is
// found after a power cut.
void LoadFlushedContents(MemoryFiles& files, const Contents& contents);

// Every file as it is now.
Contents CurrentContents(const MemoryFiles& files);
