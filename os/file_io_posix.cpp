// The file operations on POSIX systems: the Linux report program of the
// Debian package, the native tests and tools.
#include "os/file_io.h"

#include "base/utf16.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <system_error>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kCreateMode = 0644;
constexpr unsigned kLockPollMs = 5;

std::string NativePath(std::u16string_view path) {
    return Utf16ToNativeName(path);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

bool SyncFolder(const std::string& path) {
    const int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir < 0) {
        return false;
    }
    const bool ok = fsync(dir) == 0;
    close(dir);
    return ok;
}

} // namespace

FileId OpenReadShared(std::u16string_view path, OpenResult& result) {
    // Without O_NONBLOCK, opening a named pipe waits for a writer.
    const int fd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result = errno == ENOENT ? OpenResult::Missing : OpenResult::Failed;
        return kNoFile;
    }
    struct stat info;
    const bool looked = fstat(fd, &info) == 0;
    if (!looked || !S_ISREG(info.st_mode)) {
        result = looked && S_ISDIR(info.st_mode) ? OpenResult::Folder : OpenResult::NotAFile;
        close(fd);
        return kNoFile;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    result = OpenResult::Opened;
    return fd;
}

FileId CreateWriteShared(std::u16string_view path) {
    const int fd =
        open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kCreateMode);
    return fd >= 0 ? fd : kNoFile;
}

FileId OpenUpdateShared(std::u16string_view path) {
    const int fd = open(NativePath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kCreateMode);
    return fd >= 0 ? fd : kNoFile;
}

std::int64_t FileSizeOf(FileId file) {
    struct stat info;
    return fstat(static_cast<int>(file), &info) == 0 ? info.st_size : -1;
}

bool ReadAt(FileId file, std::int64_t offset, void* buffer, std::size_t size) {
    char* next = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t got = pread(static_cast<int>(file), next, size, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        next += got;
        offset += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAt(FileId file, std::int64_t offset, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = pwrite(static_cast<int>(file), next, size, offset);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        next += put;
        offset += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool TruncateFile(FileId file, std::int64_t size) {
    return ftruncate(static_cast<int>(file), size) == 0;
}

std::int64_t ReadBytes(FileId file, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = read(static_cast<int>(file), buffer, size);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

bool WriteBytes(FileId file, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = write(static_cast<int>(file), next, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        next += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool FlushToDisk(FileId file) {
    return fsync(static_cast<int>(file)) == 0;
}

bool WriteBackToDisk(FileId file) {
#ifdef __linux__
    return sync_file_range(static_cast<int>(file), 0, 0,
                           SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                               SYNC_FILE_RANGE_WAIT_AFTER) == 0;
#else
    return fdatasync(static_cast<int>(file)) == 0;
#endif
}

void CloseFileId(FileId file) {
    close(static_cast<int>(file));
}

bool FlushFolderOf(std::u16string_view path) {
    return SyncFolder(NativePath(path));
}

bool RenameOver(std::u16string_view from, std::u16string_view to) {
    const std::string target = NativePath(to);
    return rename(NativePath(from).c_str(), target.c_str()) == 0 && SyncFolder(target);
}

bool RemoveFileAt(std::u16string_view path) {
    return unlink(NativePath(path).c_str()) == 0;
}

namespace {

// The native name of `path`, in a room of the calling thread's kept from
// one look to the next: a reader that watches many files looks at each
// of them again and again. Valid until the thread's next call.
const char* NameToLookAt(std::u16string_view path) {
    thread_local std::string room;
    AssignNativeName(path, room);
    return room.c_str();
}

// The errors that say a name holds nothing; any other says nothing of it.
bool IsAbsence(int error) {
    return error == ENOENT || error == ENOTDIR;
}

} // namespace

bool PathExists(std::u16string_view path) {
    struct stat info;
    return stat(NameToLookAt(path), &info) == 0 || !IsAbsence(errno);
}

PathStatus StatPath(std::u16string_view path) {
    constexpr std::int64_t kNanosPerSecond = 1000000000;
    struct stat info;
    if (stat(NameToLookAt(path), &info) != 0) {
        return {};
    }
    return {.exists = true,
            .folder = S_ISDIR(info.st_mode),
            .size = static_cast<std::int64_t>(info.st_size),
            .modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNanosPerSecond +
                          static_cast<std::int64_t>(info.st_mtim.tv_nsec),
            .index = static_cast<std::uint64_t>(info.st_ino)};
}

bool ListFolderEntries(std::u16string_view path, std::vector<FolderEntry>& entries,
                       std::string& error) {
    const std::string folder = Utf16ToNativeName(path);
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        error = std::generic_category().message(errno);
        return false;
    }
    errno = 0;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) { // the file system keeps no type: a look tells
            struct stat info;
            const std::string whole = folder + "/" + std::string(name);
            isFolder = lstat(whole.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back({NativeNameToUtf16(name), isFolder});
    }
    const int failed = errno;
    closedir(listing);
    if (failed != 0) {
        error = std::generic_category().message(failed);
        return false;
    }
    return true;
}

std::int64_t FileClockNowNs() {
    constexpr std::int64_t kNanosPerSecond = 1000000000;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

bool IdentifyFile(FileId file, FileIdentity& identity) {
#ifdef STATX_BTIME
    // An inode number alone comes back for the next file; its birth time
    // does not.
    struct statx info;
    if (statx(static_cast<int>(file), "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &info) != 0 ||
        (info.stx_mask & STATX_BTIME) == 0) {
        return false;
    }
    constexpr std::uint64_t kNanosPerSecond = 1000000000;
    identity.volume = (std::uint64_t{info.stx_dev_major} << 32) | info.stx_dev_minor;
    identity.index = info.stx_ino;
    identity.birth = static_cast<std::uint64_t>(info.stx_btime.tv_sec) * kNanosPerSecond +
                     info.stx_btime.tv_nsec;
    return true;
#else
    (void)file;
    (void)identity;
    return false;
#endif
}

NameState LookAtName(std::u16string_view path) {
    NameState state;
#ifdef STATX_BTIME
    struct statx info;
    if (statx(AT_FDCWD, NameToLookAt(path), AT_SYMLINK_NOFOLLOW,
              STATX_INO | STATX_SIZE | STATX_BTIME, &info) != 0) {
        state.look = IsAbsence(errno) ? NameLook::Missing : NameLook::Unknown;
        return state;
    }
    constexpr std::uint64_t kNanosPerSecond = 1000000000;
    state.look = NameLook::Found;
    state.size = static_cast<std::int64_t>(info.stx_size);
    state.identity.volume = (std::uint64_t{info.stx_dev_major} << 32) | info.stx_dev_minor;
    state.identity.index = info.stx_ino;
    if ((info.stx_mask & STATX_BTIME) != 0) {
        state.identity.birth = static_cast<std::uint64_t>(info.stx_btime.tv_sec) * kNanosPerSecond +
                               info.stx_btime.tv_nsec;
    }
#else
    struct stat info;
    if (lstat(NameToLookAt(path), &info) != 0) {
        state.look = IsAbsence(errno) ? NameLook::Missing : NameLook::Unknown;
        return state;
    }
    state.look = NameLook::Found;
    state.size = static_cast<std::int64_t>(info.st_size);
    state.identity.volume = static_cast<std::uint64_t>(info.st_dev);
    state.identity.index = static_cast<std::uint64_t>(info.st_ino);
#endif
    return state;
}

FileId AcquireNamedLock(std::u16string_view name, unsigned timeoutMs) {
    // Each call opens the lock file anew, so threads of one process exclude
    // each other as processes do.
    const int fd = open(NativePath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kCreateMode);
    if (fd < 0) {
        return kNoFile;
    }
    for (unsigned waited = 0;; waited += kLockPollMs) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return fd;
        }
        if (waited >= timeoutMs) {
            close(fd);
            return kNoFile;
        }
        SleepMilliseconds(kLockPollMs);
    }
}

void ReleaseNamedLock(FileId lock) {
    close(static_cast<int>(lock));
}

void SleepMilliseconds(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
