// File operations of the log writer on POSIX systems (the native test build).
#include "eventlog/log_file.h"

#include "common/utf16.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kCreateMode = 0644;
constexpr unsigned kLockPollMs = 5;

std::string NativePath(std::u16string_view path) {
    return Utf16ToUtf8(path);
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
    const int fd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    result = fd >= 0           ? OpenResult::Opened
             : errno == ENOENT ? OpenResult::Missing
                               : OpenResult::Failed;
    return fd >= 0 ? fd : kNoFile;
}

FileId CreateWriteShared(std::u16string_view path) {
    const int fd =
        open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kCreateMode);
    return fd >= 0 ? fd : kNoFile;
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

void CloseFileId(FileId file) {
    close(static_cast<int>(file));
}

bool RenameOver(std::u16string_view from, std::u16string_view to) {
    const std::string target = NativePath(to);
    return rename(NativePath(from).c_str(), target.c_str()) == 0 && SyncFolder(target);
}

bool RemoveFileAt(std::u16string_view path) {
    return unlink(NativePath(path).c_str()) == 0;
}

bool PathExists(std::u16string_view path) {
    struct stat info;
    return stat(NativePath(path).c_str(), &info) == 0;
}

FileId AcquireLogLock(std::u16string_view logPath, unsigned timeoutMs) {
    // The folder itself is the lock: nothing extra is left beside the log.
    const int dir = open(FolderOf(NativePath(logPath)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return kNoFile;
    }
    for (unsigned waited = 0;; waited += kLockPollMs) {
        if (flock(dir, LOCK_EX | LOCK_NB) == 0) {
            return dir;
        }
        if (waited >= timeoutMs) {
            close(dir);
            return kNoFile;
        }
        SleepMilliseconds(kLockPollMs);
    }
}

void ReleaseLogLock(FileId lock) {
    close(static_cast<int>(lock));
}

void SleepMilliseconds(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
