// The file layer of both programs: unbuffered file operations, defined per
// platform, under the log writer and its recovery, the report's readers and
// writers and the floor board. Every open shares read, write and delete with
// other programs, so a viewer or a second instance is never locked out by us.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using FileId = std::intptr_t;
inline constexpr FileId kNoFile = -1;

enum class OpenResult {
    Opened,
    Missing,
    Failed,
    NotAFile, // a pipe, a device, a socket: never read, as a read may wait for good
    Folder,
};

// Opens an existing regular file for reading; `result` tells a missing file
// and a path that is no regular file apart. The open itself never waits.
FileId OpenReadShared(std::u16string_view path, OpenResult& result);
// Creates a file, or truncates an existing one, for writing.
FileId CreateWriteShared(std::u16string_view path);
// Opens a file for reading and writing at any offset, creating it if missing.
FileId OpenUpdateShared(std::u16string_view path);
// Size of an open file in bytes; -1 on error.
std::int64_t FileSizeOf(FileId file);
// Reads exactly `size` bytes from `offset`.
bool ReadAt(FileId file, std::int64_t offset, void* buffer, std::size_t size);
// Writes all `size` bytes at `offset`.
bool WriteAt(FileId file, std::int64_t offset, const void* data, std::size_t size);
// Cuts the file to its first `size` bytes.
bool TruncateFile(FileId file, std::int64_t size);
// Reads up to `size` bytes; 0 at the end, -1 on error.
std::int64_t ReadBytes(FileId file, void* buffer, std::size_t size);
// Writes all `size` bytes or reports failure.
bool WriteBytes(FileId file, const void* data, std::size_t size);
// Forces written data to the disk (FlushFileBuffers / fsync). A file's name
// is not its data: a file created since the folder was last flushed may
// still be lost with its name.
bool FlushToDisk(FileId file);
// Writes out what was written to `file` so far and waits for it, so that a
// long write never leaves much unwritten data behind it: a slow disk would
// make every writer on it wait for that backlog, and under Wine a flush of it
// holds up every call of the whole prefix. Linux writes the data alone
// (sync_file_range); elsewhere it is a flush. Not a promise that the data
// outlives a power cut: FlushToDisk is.
bool WriteBackToDisk(FileId file);
void CloseFileId(FileId file);
// Forces the names in the folder that holds `path` to the disk: what was
// created, renamed or removed there is found so after a power cut.
bool FlushFolderOf(std::u16string_view path);
// Puts `from` in the place of `to` in one step, replacing it; durable on
// return, name and all. A failure may come after the rename took place (a
// share whose answer was lost, a folder flush that failed): only a look at
// the names tells (LookAtName).
bool RenameOver(std::u16string_view from, std::u16string_view to);
// A failure may come after the file was removed.
bool RemoveFileAt(std::u16string_view path);
// False only when the platform says that nothing is there: a look that
// fails for another reason (an I/O error, a share that does not answer)
// counts as something there, so that nothing is taken for gone that may not be.
bool PathExists(std::u16string_view path);

// What a look at a path, without opening it, tells of the file there: enough
// to see that it changed since the last look. Times in nanoseconds since
// 1970 (UTC), on the file system's clock.
struct PathStatus {
    bool exists = false;
    bool folder = false;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::uint64_t index = 0; // the file's number where the platform gives one, else 0

    bool operator==(const PathStatus&) const = default;
};
PathStatus StatPath(std::u16string_view path);

// An entry of a folder, as a listing finds it.
struct FolderEntry {
    std::u16string name;
    bool folder = false; // a folder, not a link to one
};
// The entries of the folder at `path`, in no order; false, with the
// system's words for why, when it cannot be listed.
bool ListFolderEntries(std::u16string_view path, std::vector<FolderEntry>& entries,
                       std::string& error);
// Now, on the clock the modification times are on.
std::int64_t FileClockNowNs();
// True when what `status` saw was last changed long enough before `nowNs`
// that a later change cannot leave the same time on it (FAT keeps a time
// to 2 s, the others finer): an equal status seen later means no change.
inline bool SettledBy(const PathStatus& status, std::int64_t nowNs) {
    constexpr std::int64_t kCoarsestTimeNs = 2'000'000'000;
    return status.modifiedNs < nowNs - kCoarsestTimeNs;
}

// What tells an open file apart from every other, also from a later file
// that takes its place and its name.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t birth = 0;

    bool operator==(const FileIdentity&) const = default;
};
// False when the platform cannot tell.
bool IdentifyFile(FileId file, FileIdentity& identity);

// What a look at a name finds there, without opening the file for its data.
enum class NameLook {
    Missing, // the platform says that nothing is there
    Found,
    Unknown, // the look failed: it tells nothing
};
struct NameState {
    NameLook look = NameLook::Unknown;
    std::int64_t size = 0;
    // The file's volume and number, and its birth where the platform keeps
    // one (else 0): enough to follow a file through a rename a moment later.
    FileIdentity identity;
};
NameState LookAtName(std::u16string_view path);
// Lock shared by every thread and process that names it, waited for at
// most `timeoutMs`; kNoFile when it could not be had in time. The name is a
// path beside the log, a file that is locked: the file system that holds it
// keeps the lock, so every process sees it, whatever spelling of the folder
// it used, under whatever logon, on whatever PC of a share. The system
// releases a lock whose holder ended, killed or not; a share's server, one
// whose PC went away, once that PC's session ends.
FileId AcquireNamedLock(std::u16string_view name, unsigned timeoutMs);
void ReleaseNamedLock(FileId lock);
void SleepMilliseconds(unsigned milliseconds);
