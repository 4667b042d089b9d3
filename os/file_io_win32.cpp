// The file operations on Windows: Quorvel.exe and QuorvelReport.exe.
#include "os/file_io.h"

#include "os/win32_text.h"

#include <windows.h>

#include <string>
#include <system_error>

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ReadFile and WriteFile take 32-bit sizes; larger requests go in pieces.
constexpr std::size_t kMaxIoBytes = 1u << 30;

HANDLE AsHandle(FileId file) {
    return reinterpret_cast<HANDLE>(file);
}

FileId AsFileId(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileId>(handle);
}

// Paths of any length: the \\?\ form lifts the 260-character limit.
std::wstring LongPath(std::u16string_view path) {
    std::wstring wide = ToWide(path);
    if (wide.size() < MAX_PATH || wide.rfind(L"\\\\", 0) == 0 || wide.size() < 3 ||
        wide[1] != L':') {
        return wide;
    }
    return L"\\\\?\\" + wide;
}

// A held lock is looked at again this often: a lock of another PC's, kept by
// the server of a share, cannot be waited on, only tried.
constexpr DWORD kLockPollMs = 5;

// The errors that say a name holds nothing; any other says nothing of it.
bool IsAbsence(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Some file systems (network shares, FAT) cannot flush a folder: there a
// file's own flush, which writes its metadata, is the most the platform gives.
bool FolderCannotBeFlushed(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER;
}

// Windows refuses to replace or truncate a read-only file; Wine does not. A
// log its owner made read-only is left alone on both.
bool IsReadOnlyFile(std::u16string_view path) {
    const DWORD attributes = GetFileAttributesW(LongPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// FILETIME counts 100 ns from 1601; the status counts nanoseconds from 1970.
std::int64_t NanosSince1970(const FILETIME& time) {
    constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000;
    constexpr std::int64_t kNanosPerTick = 100;
    const std::int64_t ticks =
        static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
    return (ticks - kTicksFrom1601To1970) * kNanosPerTick;
}

} // namespace

FileId OpenReadShared(std::u16string_view path, OpenResult& result) {
    const HANDLE file = CreateFileW(LongPath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file); // a pipe or a device
        result = OpenResult::NotAFile;
        return kNoFile;
    }
    if (file != INVALID_HANDLE_VALUE) {
        result = OpenResult::Opened;
    } else {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(LongPath(path).c_str());
        result = (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                     ? OpenResult::Missing
                 : attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                     ? OpenResult::Folder
                     : OpenResult::Failed;
    }
    return AsFileId(file);
}

FileId CreateWriteShared(std::u16string_view path) {
    if (IsReadOnlyFile(path)) {
        return kNoFile;
    }
    return AsFileId(CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileId OpenUpdateShared(std::u16string_view path) {
    if (IsReadOnlyFile(path)) {
        return kNoFile;
    }
    return AsFileId(CreateFileW(LongPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::int64_t FileSizeOf(FileId file) {
    LARGE_INTEGER size;
    return GetFileSizeEx(AsHandle(file), &size) ? size.QuadPart : -1;
}

bool ReadAt(FileId file, std::int64_t offset, void* buffer, std::size_t size) {
    LARGE_INTEGER position;
    position.QuadPart = offset;
    if (!SetFilePointerEx(AsHandle(file), position, nullptr, FILE_BEGIN)) {
        return false;
    }
    char* next = static_cast<char*>(buffer);
    while (size > 0) {
        const std::int64_t got = ReadBytes(file, next, size);
        if (got <= 0) {
            return false;
        }
        next += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAt(FileId file, std::int64_t offset, const void* data, std::size_t size) {
    LARGE_INTEGER position;
    position.QuadPart = offset;
    return SetFilePointerEx(AsHandle(file), position, nullptr, FILE_BEGIN) &&
           WriteBytes(file, data, size);
}

bool TruncateFile(FileId file, std::int64_t size) {
    LARGE_INTEGER position;
    position.QuadPart = size;
    return SetFilePointerEx(AsHandle(file), position, nullptr, FILE_BEGIN) &&
           SetEndOfFile(AsHandle(file));
}

std::int64_t ReadBytes(FileId file, void* buffer, std::size_t size) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(size < kMaxIoBytes ? size : kMaxIoBytes);
    if (!ReadFile(AsHandle(file), buffer, want, &got, nullptr)) {
        return -1;
    }
    return got;
}

bool WriteBytes(FileId file, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        DWORD put = 0;
        const DWORD want = static_cast<DWORD>(size < kMaxIoBytes ? size : kMaxIoBytes);
        if (!WriteFile(AsHandle(file), next, want, &put, nullptr) || put == 0) {
            return false;
        }
        next += put;
        size -= put;
    }
    return true;
}

bool FlushToDisk(FileId file) {
    return FlushFileBuffers(AsHandle(file)) != 0;
}

bool WriteBackToDisk(FileId file) {
    return FlushFileBuffers(AsHandle(file)) != 0; // nothing finer for a cached handle
}

void CloseFileId(FileId file) {
    CloseHandle(AsHandle(file));
}

bool FlushFolderOf(std::u16string_view path) {
    const auto separator = path.find_last_of(u"\\/");
    const std::u16string_view folder =
        separator == std::u16string_view::npos ? u"." : path.substr(0, separator + 1);
    // A folder opened for backup can be flushed like a file: its entries and
    // the file system's log reach the disk.
    const HANDLE handle =
        CreateFileW(LongPath(folder).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return FolderCannotBeFlushed(GetLastError());
    }
    const bool ok = FlushFileBuffers(handle) != 0 || FolderCannotBeFlushed(GetLastError());
    CloseHandle(handle);
    return ok;
}

bool RenameOver(std::u16string_view from, std::u16string_view to) {
    if (IsReadOnlyFile(to)) {
        return false;
    }
    // Write-through makes only a move between volumes durable; a rename in
    // one folder is durable once the folder is flushed.
    return MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 &&
           FlushFolderOf(to);
}

bool RemoveFileAt(std::u16string_view path) {
    return DeleteFileW(LongPath(path).c_str()) != 0;
}

bool PathExists(std::u16string_view path) {
    return GetFileAttributesW(LongPath(path).c_str()) != INVALID_FILE_ATTRIBUTES ||
           !IsAbsence(GetLastError());
}

// Read from the file's own record, not the folder's entry, which NTFS
// brings up to date late for a file that is open.
PathStatus StatPath(std::u16string_view path) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExW(LongPath(path).c_str(), GetFileExInfoStandard, &info)) {
        return {};
    }
    return {.exists = true,
            .folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
            .size = static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) |
                                              info.nFileSizeLow),
            .modifiedNs = NanosSince1970(info.ftLastWriteTime),
            .index = 0};
}

bool ListFolderEntries(std::u16string_view path, std::vector<FolderEntry>& entries,
                       std::string& error) {
    std::wstring pattern = LongPath(path);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') {
        pattern += L'\\';
    }
    pattern += L'*';
    WIN32_FIND_DATAW found;
    const HANDLE listing = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                            FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) {
            return true; // a folder with no entry at all, not even "."
        }
        error = std::system_category().message(static_cast<int>(code));
        return false;
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                              (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        entries.push_back({FromWide(found.cFileName, name.size()), isFolder});
    } while (FindNextFileW(listing, &found));
    const DWORD code = GetLastError();
    FindClose(listing);
    if (code != ERROR_NO_MORE_FILES) {
        error = std::system_category().message(static_cast<int>(code));
        return false;
    }
    return true;
}

std::int64_t FileClockNowNs() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return NanosSince1970(now);
}

bool IdentifyFile(FileId file, FileIdentity& identity) {
    // NTFS file indexes carry a sequence number, so a later file in the same
    // place gets another; the creation time tells them apart elsewhere.
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(AsHandle(file), &info)) {
        return false;
    }
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    identity.birth = (std::uint64_t{info.ftCreationTime.dwHighDateTime} << 32) |
                     info.ftCreationTime.dwLowDateTime;
    return true;
}

NameState LookAtName(std::u16string_view path) {
    // Opened for its attributes alone, and closed at once: no other program's
    // open or rename is ever refused meanwhile.
    NameState state;
    const HANDLE file =
        CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        state.look = IsAbsence(GetLastError()) ? NameLook::Missing : NameLook::Unknown;
        return state;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(file, &info)) {
        state.look = NameLook::Found;
        state.size = static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) |
                                               info.nFileSizeLow);
        state.identity.volume = info.dwVolumeSerialNumber;
        state.identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        state.identity.birth = (std::uint64_t{info.ftCreationTime.dwHighDateTime} << 32) |
                               info.ftCreationTime.dwLowDateTime;
    }
    CloseHandle(file);
    return state;
}

// A byte of a lock file, locked with LockFileEx: the file system that holds
// the file keeps the lock, so it excludes every process that opens that
// file, where a named object (a mutex) is seen only under one logon of one
// PC, by one spelling of the path. Windows releases it when its handle is
// closed, also by the end of a process that was killed; a share's server
// releases a client's locks when that client's session ends.
FileId AcquireNamedLock(std::u16string_view name, unsigned timeoutMs) {
    const HANDLE file = CreateFileW(LongPath(name).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return kNoFile;
    }
    for (unsigned waited = 0;; waited += kLockPollMs) {
        OVERLAPPED at = {};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            return reinterpret_cast<FileId>(file);
        }
        if (waited >= timeoutMs) {
            CloseHandle(file);
            return kNoFile;
        }
        Sleep(kLockPollMs);
    }
}

void ReleaseNamedLock(FileId lock) {
    OVERLAPPED at = {};
    UnlockFileEx(AsHandle(lock), 0, 1, 0, &at);
    CloseHandle(AsHandle(lock));
}

void SleepMilliseconds(unsigned milliseconds) {
    Sleep(milliseconds);
}
