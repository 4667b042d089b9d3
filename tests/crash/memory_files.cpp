// The log's file operations over a MemoryFiles. They keep the letter of each
// operation's promise and no more: a flush makes a file's data durable, not
// its name; a folder flush makes the names durable; a rename is durable once
// it returns, because it flushes the folder after renaming, as the POSIX
// operations do. A file another program holds cannot be replaced or removed,
// as on Windows.
#include "tests/crash/memory_files.h"

#include "common/utf16.h"
#include "common/file_io.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

struct OpenFile {
    MemoryFiles* in = nullptr;
    int file = 0;
    std::int64_t position = 0;
};

MemoryFiles* g_files = nullptr;
std::map<FileId, OpenFile> g_open;
std::map<FileId, std::pair<MemoryFiles*, std::string>> g_locks;
FileId g_nextId = 1;

std::string Key(std::u16string_view path) {
    return Utf16ToUtf8(path);
}

void Changed(MemoryFiles& files) {
    ++files.changes;
    if (files.afterChange) {
        files.afterChange();
    }
}

FileId Open(int file) {
    const FileId id = g_nextId++;
    g_open[id] = {g_files, file, 0};
    return id;
}

OpenFile* Find(FileId id) {
    const auto found = g_open.find(id);
    return found == g_open.end() ? nullptr : &found->second;
}

MemoryFile& Data(const OpenFile& open) {
    return open.in->files.at(open.file);
}

int Create(std::u16string_view path) {
    const int file = g_files->nextFile++;
    g_files->files[file] = {};
    g_files->names[Key(path)] = file;
    g_files->nameChanges.push_back({"", Key(path), file});
    Changed(*g_files);
    return file;
}

// The file's data, copied first if anything else shares it (its flushed
// data, a copy of the file system, a state built from it).
std::string& Own(MemoryFile& file) {
    if (file.data.use_count() != 1) {
        file.data = std::make_shared<const std::string>(*file.data);
    }
    // Nothing else holds it now: it may change in place.
    return const_cast<std::string&>(*file.data);
}

void Write(OpenFile& open, std::int64_t offset, const void* data, std::size_t size) {
    MemoryFile& file = Data(open);
    std::string& bytes = Own(file);
    const auto end = static_cast<std::size_t>(offset) + size;
    if (bytes.size() < end) {
        bytes.resize(end, '\0');
    }
    std::memcpy(bytes.data() + offset, data, size);
    file.unflushed.push_back(
        {offset, std::make_shared<const std::string>(static_cast<const char*>(data), size), -1});
    Changed(*open.in);
}

void CutTo(OpenFile& open, std::int64_t size) {
    MemoryFile& file = Data(open);
    Own(file).resize(static_cast<std::size_t>(size), '\0');
    file.unflushed.push_back({0, nullptr, size});
    Changed(*open.in);
}

bool Read(OpenFile& open, std::int64_t offset, void* buffer, std::size_t size) {
    const std::string& bytes = *Data(open).data;
    if (offset < 0 || static_cast<std::size_t>(offset) + size > bytes.size()) {
        return false;
    }
    std::memcpy(buffer, bytes.data() + offset, size);
    return true;
}

} // namespace

MemoryFiles* UseMemoryFiles(MemoryFiles* files) {
    return std::exchange(g_files, files);
}

void LoadFlushedContents(MemoryFiles& files, const Contents& contents) {
    for (const auto& [path, data] : contents) {
        const int file = files.nextFile++;
        files.files[file] = {data, data, {}};
        files.names[path] = file;
    }
    files.flushedNames = files.names;
}

Contents CurrentContents(const MemoryFiles& files) {
    Contents contents;
    for (const auto& [path, file] : files.names) {
        contents[path] = files.files.at(file).data;
    }
    return contents;
}

FileId OpenReadShared(std::u16string_view path, OpenResult& result) {
    const auto found = g_files->names.find(Key(path));
    result = found == g_files->names.end() ? OpenResult::Missing : OpenResult::Opened;
    return found == g_files->names.end() ? kNoFile : Open(found->second);
}

FileId CreateWriteShared(std::u16string_view path) {
    const auto found = g_files->names.find(Key(path));
    if (found == g_files->names.end()) {
        return Open(Create(path));
    }
    const FileId id = Open(found->second);
    if (!Data(*Find(id)).data->empty()) {
        CutTo(*Find(id), 0);
    }
    return id;
}

FileId OpenUpdateShared(std::u16string_view path) {
    const auto found = g_files->names.find(Key(path));
    return Open(found == g_files->names.end() ? Create(path) : found->second);
}

std::int64_t FileSizeOf(FileId file) {
    const OpenFile* open = Find(file);
    return open ? static_cast<std::int64_t>(Data(*open).data->size()) : -1;
}

bool ReadAt(FileId file, std::int64_t offset, void* buffer, std::size_t size) {
    OpenFile* open = Find(file);
    return open && Read(*open, offset, buffer, size);
}

bool WriteAt(FileId file, std::int64_t offset, const void* data, std::size_t size) {
    OpenFile* open = Find(file);
    if (!open) {
        return false;
    }
    Write(*open, offset, data, size);
    return true;
}

bool TruncateFile(FileId file, std::int64_t size) {
    OpenFile* open = Find(file);
    if (!open) {
        return false;
    }
    CutTo(*open, size);
    return true;
}

std::int64_t ReadBytes(FileId file, void* buffer, std::size_t size) {
    OpenFile* open = Find(file);
    if (!open) {
        return -1;
    }
    const auto left = static_cast<std::int64_t>(Data(*open).data->size()) - open->position;
    const auto got = std::max<std::int64_t>(0, std::min<std::int64_t>(left, size));
    Read(*open, open->position, buffer, static_cast<std::size_t>(got));
    open->position += got;
    return got;
}

bool WriteBytes(FileId file, const void* data, std::size_t size) {
    OpenFile* open = Find(file);
    if (!open) {
        return false;
    }
    Write(*open, open->position, data, size);
    open->position += static_cast<std::int64_t>(size);
    return true;
}

bool FlushToDisk(FileId file) {
    OpenFile* open = Find(file);
    if (!open) {
        return false;
    }
    MemoryFile& data = Data(*open);
    data.flushedData = data.data;
    data.unflushed.clear();
    Changed(*open->in);
    return true;
}

// Written out, yet promised nothing: a power cut may still take it.
bool WriteBackToDisk(FileId file) {
    return Find(file) != nullptr;
}

void CloseFileId(FileId file) {
    g_open.erase(file);
}

bool FlushFolderOf(std::u16string_view) {
    ++g_files->folderFlushes;
    g_files->flushedNames = g_files->names;
    g_files->nameChanges.clear();
    Changed(*g_files);
    return true;
}

bool RenameOver(std::u16string_view from, std::u16string_view to) {
    const auto found = g_files->names.find(Key(from));
    if (found == g_files->names.end() || g_files->held.count(Key(from)) != 0 ||
        g_files->held.count(Key(to)) != 0) {
        return false;
    }
    const int file = found->second;
    g_files->names.erase(found);
    g_files->names[Key(to)] = file;
    g_files->nameChanges.push_back({Key(from), Key(to), file});
    Changed(*g_files);
    return FlushFolderOf(to);
}

bool RemoveFileAt(std::u16string_view path) {
    const auto found = g_files->names.find(Key(path));
    if (found == g_files->names.end() || g_files->held.count(Key(path)) != 0) {
        return false;
    }
    g_files->nameChanges.push_back({Key(path), "", found->second});
    g_files->names.erase(found);
    Changed(*g_files);
    return true;
}

bool PathExists(std::u16string_view path) {
    return g_files->names.count(Key(path)) != 0;
}

// Memory files keep no times: a change shows in the size or the file.
PathStatus StatPath(std::u16string_view path) {
    const auto found = g_files->names.find(Key(path));
    if (found == g_files->names.end()) {
        return {};
    }
    return {.exists = true,
            .size = static_cast<std::int64_t>(g_files->files.at(found->second).data->size()),
            .modifiedNs = 0,
            .index = static_cast<std::uint64_t>(found->second)};
}

std::int64_t FileClockNowNs() {
    return 0;
}

bool IdentifyFile(FileId file, FileIdentity& identity) {
    const OpenFile* open = Find(file);
    if (!open) {
        return false;
    }
    identity = {0, static_cast<std::uint64_t>(open->file), 0};
    return true;
}

FileId AcquireNamedLock(std::u16string_view name, unsigned) {
    // One thread drives every instance: a lock that is held stays held.
    if (!g_files->locks.insert(Key(name)).second) {
        return kNoFile;
    }
    const FileId id = g_nextId++;
    g_locks[id] = {g_files, Key(name)};
    return id;
}

void ReleaseNamedLock(FileId lock) {
    const auto found = g_locks.find(lock);
    if (found != g_locks.end()) {
        found->second.first->locks.erase(found->second.second);
        g_locks.erase(found);
    }
}

void SleepMilliseconds(unsigned) {}
