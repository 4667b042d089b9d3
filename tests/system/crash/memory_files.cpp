// The log's file operations over a MemoryFiles. They keep the letter of each
// operation's promise and no more: a flush makes a file's data durable, not
// its name; a folder flush makes the names durable; a rename is durable once
// it returns, because it flushes the folder after renaming, as the POSIX
// operations do. A file another program holds cannot be replaced or removed,
// as on Windows. A call that fails reports what the platform's would: an
// open none, a look that tells nothing, a step not taken (whatever it did).
#include "tests/system/crash/memory_files.h"

#include "base/utf16.h"
#include "os/file_io.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <utility>

namespace {

// An open handle names a file by its number, not its path, so it keeps reaching the same data
// after a rename, and after a removal too, since Remove drops only the name. `in` pins the file
// system it was opened in; `position` is used only by ReadBytes and WriteBytes.
struct OpenFile {
    MemoryFiles* in = nullptr;
    int file = 0;
    std::int64_t position = 0;
};

// A named lock that has been taken. `holder` lets HeldHere tell whether the calling thread already
// holds the name, so that thread is refused instead of waiting on itself.
struct HeldLock {
    MemoryFiles* in = nullptr;
    std::string name;
    std::thread::id holder;
};

MemoryFiles* g_files = nullptr;
std::map<FileId, OpenFile> g_open;
std::map<FileId, HeldLock> g_locks;
// File handles and lock ids come from this one counter, so they never collide and are never
// reused.
FileId g_nextId = 1;

// One call at a time, whatever the thread: a call, its hooks and the calls
// they make hold this.
std::recursive_mutex g_mutex;
// Notified by ReleaseNamedLock and waited on in Call::Wait by AcquireNamedLock.
std::condition_variable_any g_lockReleased;
std::function<void()> g_beforeEachCall;
// How deeply calls are nested on this thread. The hook runs only at depth 0, and Wait waits only
// at depth 1.
thread_local int t_callDepth = 0;

// One call of the file operations: the hook before it, when no other call
// made it, then the file systems held until it returns.
class Call {
  public:
    // The hook runs before the mutex is taken, so it can wait for another thread's calls. Taking
    // the lock first would leave that other thread blocked behind this one.
    Call() {
        if (t_callDepth == 0 && g_beforeEachCall) {
            g_beforeEachCall();
        }
        lock_ = std::unique_lock(g_mutex);
        ++t_callDepth;
    }
    // The body runs before `lock_` is destroyed, so the depth drops while the mutex is still held.
    ~Call() { --t_callDepth; }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // Lets other threads call while this one waits; only a call that no
    // other call made may wait, as the lock is then held once.
    void Wait() {
        // Deeper in the nesting it returns without waiting.
        if (t_callDepth == 1) {
            g_lockReleased.wait(lock_);
        }
    }

  private:
    std::unique_lock<std::recursive_mutex> lock_;
};

// Every map of names is keyed by the path's UTF-8 form.
std::string Key(std::u16string_view path) {
    return Utf16ToUtf8(path);
}

// This runs after the change is already made to `names` or `files`, so `afterChange` sees the
// state the change left.
void Changed(MemoryFiles& files, const char* kind, std::string path) {
    ++files.changes;
    files.lastChange = kind;
    files.lastChangePath = std::move(path);
    if (files.afterChange) {
        files.afterChange();
    }
}

// A linear search returning the first path in map order. It returns empty for a file whose name
// was removed.
std::string NameOf(const MemoryFiles& files, int file) {
    for (const auto& [path, number] : files.names) {
        if (number == file) {
            return path;
        }
    }
    return {};
}

// The handle is bound to the file system in use now and starts at position 0.
FileId Open(int file) {
    const FileId id = g_nextId++;
    g_open[id] = {g_files, file, 0};
    return id;
}

// Null for an unknown or closed id. Every caller treats null as a failed call.
OpenFile* Find(FileId id) {
    const auto found = g_open.find(id);
    return found == g_open.end() ? nullptr : &found->second;
}

// `at` throws when the number is not a file of that file system.
MemoryFile& Data(const OpenFile& open) {
    return open.in->files.at(open.file);
}

// An empty `from` in the name change marks a creation. Callers call this only when the path is
// absent.
int Create(std::u16string_view path) {
    const int file = g_files->nextFile++;
    g_files->files[file] = {};
    g_files->names[Key(path)] = file;
    g_files->nameChanges.push_back({"", Key(path), file});
    Changed(*g_files, "create", Key(path));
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

// A write past the end fills the gap with zeros. For example, 10 bytes at offset 100 of a 50-byte
// file leave bytes 50–99 zero and the size at 110. A copy of the written bytes is logged so the
// power-cut states can replay or tear it.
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
    Changed(*open.in, "write", NameOf(*open.in, open.file));
}

// Logged with null bytes and `cutTo` set. Growing the file pads it with zeros.
void CutTo(OpenFile& open, std::int64_t size) {
    MemoryFile& file = Data(open);
    Own(file).resize(static_cast<std::size_t>(size), '\0');
    file.unflushed.push_back({0, nullptr, size});
    Changed(*open.in, "truncate", NameOf(*open.in, open.file));
}

// Counts a call of `kind`: true when it is the one that fails, with what it
// does before it reports so in `effect`.
bool Failing(MemoryFiles& files, const char* kind, FaultEffect& effect) {
    // The count goes up first, so calls are numbered from 1. With a fault at call 3, call 3 fails
    // and `afterFault` runs as call 4 begins. A failing call still has its kind recorded.
    ++files.calls;
    if (files.fault && files.fault->call + 1 == files.calls && files.afterFault) {
        files.afterFault(); // the failed call is done, the next not begun
    }
    if (files.keepCallKinds) {
        files.callKinds.push_back(kind);
    }
    if (!files.fault || files.fault->call != files.calls) {
        return false;
    }
    effect = files.fault->effect;
    return true;
}

// One overload counts against the file system in use; the other counts against the one the handle
// was opened in, which may differ after UseMemoryFiles.
bool Failing(const char* kind, FaultEffect& effect) {
    return Failing(*g_files, kind, effect);
}

bool Failing(OpenFile& open, const char* kind, FaultEffect& effect) {
    return Failing(*open.in, kind, effect);
}

// A write the fault may stop: all of it, half of it or none reaches the file.
bool WriteFaulted(OpenFile& open, std::int64_t offset, const void* data, std::size_t size) {
    // A fault always reports failure, even when the write went through. Part writes `size / 2`
    // bytes: 9 bytes give 4, and a 1-byte write gives none.
    FaultEffect effect = FaultEffect::Nothing;
    if (!Failing(open, "write", effect)) {
        Write(open, offset, data, size);
        return true;
    }
    if (effect == FaultEffect::All) {
        Write(open, offset, data, size);
    } else if (effect == FaultEffect::Part && size / 2 > 0) {
        Write(open, offset, data, size / 2);
    }
    return false;
}

// `at` requires `from` to exist. Without replaceInTwoSteps, the file that `to` named simply loses
// its name inside the single {from, to} change. With it, that loss is logged, and passed to the
// hook, as a change of its own.
void Rename(const std::string& from, const std::string& to) {
    const int file = g_files->names.at(from);
    const auto replaced = g_files->names.find(to);
    if (g_files->replaceInTwoSteps && replaced != g_files->names.end()) {
        g_files->nameChanges.push_back({to, "", replaced->second});
        g_files->names.erase(replaced);
        Changed(*g_files, "remove", to);
    }
    g_files->names.erase(from);
    g_files->names[to] = file;
    g_files->nameChanges.push_back({from, to, file});
    Changed(*g_files, "rename", to);
}

// The path must exist, since `found` is used unchecked.
void Remove(const std::string& path) {
    const auto found = g_files->names.find(path);
    g_files->nameChanges.push_back({path, "", found->second});
    g_files->names.erase(found);
    Changed(*g_files, "remove", path);
}

// All or nothing: a range running past the end copies nothing and fails.
bool Read(OpenFile& open, std::int64_t offset, void* buffer, std::size_t size) {
    const std::string& bytes = *Data(open).data;
    if (offset < 0 || static_cast<std::size_t>(offset) + size > bytes.size()) {
        return false;
    }
    std::memcpy(buffer, bytes.data() + offset, size);
    return true;
}

} // namespace

// Open handles keep the file system they were opened in, so the switch affects only later opens
// and name operations.
MemoryFiles* UseMemoryFiles(MemoryFiles* files) {
    return std::exchange(g_files, files);
}

// Data and flushedData share one buffer and nothing is unflushed. Every name already in `files`,
// loaded or not, becomes flushed.
void LoadFlushedContents(MemoryFiles& files, const Contents& contents) {
    for (const auto& [path, data] : contents) {
        const int file = files.nextFile++;
        files.files[file] = {data, data, {}};
        files.names[path] = file;
    }
    files.flushedNames = files.names;
}

// The buffers are shared, not copied. Removed files do not appear.
Contents CurrentContents(const MemoryFiles& files) {
    Contents contents;
    for (const auto& [path, file] : files.names) {
        contents[path] = files.files.at(file).data;
    }
    return contents;
}

// A fault does nothing, whatever its effect, and reports Failed, which is distinct from Missing.
FileId OpenReadShared(std::u16string_view path, OpenResult& result) {
    const Call call;
    FaultEffect effect;
    if (Failing("open", effect)) {
        result = OpenResult::Failed;
        return kNoFile;
    }
    const auto found = g_files->names.find(Key(path));
    result = found == g_files->names.end() ? OpenResult::Missing : OpenResult::Opened;
    return found == g_files->names.end() ? kNoFile : Open(found->second);
}

// With an All fault the file is still created or emptied, and then the handle is closed and
// failure is reported. An empty file is not cut again, so no change is logged.
FileId CreateWriteShared(std::u16string_view path) {
    const Call call;
    FaultEffect effect = FaultEffect::Nothing;
    const bool failing = Failing("create", effect);
    if (failing && effect != FaultEffect::All) {
        return kNoFile;
    }
    const auto found = g_files->names.find(Key(path));
    if (found == g_files->names.end()) {
        const FileId id = Open(Create(path));
        return failing ? (CloseFileId(id), kNoFile) : id;
    }
    const FileId id = Open(found->second);
    if (!Data(*Find(id)).data->empty()) {
        CutTo(*Find(id), 0);
    }
    return failing ? (CloseFileId(id), kNoFile) : id;
}

// With an All fault a missing file is still created, but no handle is opened. An existing file
// keeps its data.
FileId OpenUpdateShared(std::u16string_view path) {
    const Call call;
    FaultEffect effect = FaultEffect::Nothing;
    const bool failing = Failing("open to write", effect);
    if (failing && effect != FaultEffect::All) {
        return kNoFile;
    }
    const auto found = g_files->names.find(Key(path));
    const int file = found == g_files->names.end() ? Create(path) : found->second;
    return failing ? kNoFile : Open(file);
}

std::int64_t FileSizeOf(FileId file) {
    const Call call;
    OpenFile* open = Find(file);
    FaultEffect effect;
    if (!open || Failing(*open, "size", effect)) {
        return -1;
    }
    return static_cast<std::int64_t>(Data(*open).data->size());
}

// An unknown handle fails before Failing, so that call takes no number. The same holds for every
// operation that takes a handle.
bool ReadAt(FileId file, std::int64_t offset, void* buffer, std::size_t size) {
    const Call call;
    OpenFile* open = Find(file);
    FaultEffect effect;
    return open && !Failing(*open, "read", effect) && Read(*open, offset, buffer, size);
}

// It does not move the handle's position.
bool WriteAt(FileId file, std::int64_t offset, const void* data, std::size_t size) {
    const Call call;
    OpenFile* open = Find(file);
    return open && WriteFaulted(*open, offset, data, size);
}

// With an All fault the file is still cut, but false is returned.
bool TruncateFile(FileId file, std::int64_t size) {
    const Call call;
    OpenFile* open = Find(file);
    if (!open) {
        return false;
    }
    FaultEffect effect = FaultEffect::Nothing;
    const bool failing = Failing(*open, "truncate", effect);
    if (!failing || effect == FaultEffect::All) {
        CutTo(*open, size);
    }
    return !failing;
}

// It returns fewer bytes near the end, and 0 at or past it. For example, a 100-byte file read at
// position 90 for 20 bytes gives 10; the next read gives 0. A position beyond the end after a
// truncation also gives 0.
std::int64_t ReadBytes(FileId file, void* buffer, std::size_t size) {
    const Call call;
    OpenFile* open = Find(file);
    FaultEffect effect;
    if (!open || Failing(*open, "read", effect)) {
        return -1;
    }
    const auto left = static_cast<std::int64_t>(Data(*open).data->size()) - open->position;
    const auto got = std::max<std::int64_t>(0, std::min<std::int64_t>(left, size));
    Read(*open, open->position, buffer, static_cast<std::size_t>(got));
    open->position += got;
    return got;
}

bool WriteBytes(FileId file, const void* data, std::size_t size) {
    const Call call;
    OpenFile* open = Find(file);
    if (!open) {
        return false;
    }
    // On failure the position advances by how much the file grew. Appending 9 bytes under Part
    // writes 4, and the position moves by 4.
    const std::size_t before = Data(*open).data->size();
    const bool ok = WriteFaulted(*open, open->position, data, size);
    // A write cut short moves on by what it wrote; the caller gives up anyway.
    open->position += ok ? static_cast<std::int64_t>(size)
                         : static_cast<std::int64_t>(Data(*open).data->size() - before);
    return ok;
}

// Only the data is made durable: flushedData shares `data`, and the log of changes since is
// dropped. Names are untouched. With an All fault the flush happens but false is returned.
bool FlushToDisk(FileId file) {
    const Call call;
    OpenFile* open = Find(file);
    if (!open) {
        return false;
    }
    FaultEffect effect = FaultEffect::Nothing;
    const bool failing = Failing(*open, "flush", effect);
    if (failing && effect != FaultEffect::All) {
        return false;
    }
    MemoryFile& data = Data(*open);
    data.flushedData = data.data;
    data.unflushed.clear();
    Changed(*open->in, "flush", NameOf(*open->in, open->file));
    return !failing;
}

// Written out, yet promised nothing: a power cut may still take it.
bool WriteBackToDisk(FileId file) {
    const Call call;
    OpenFile* open = Find(file);
    FaultEffect effect;
    return open && !Failing(*open, "write back", effect);
}

// This is not a counted call and cannot fail. An unknown id is ignored, and named locks are not
// released here.
void CloseFileId(FileId file) {
    const Call call;
    g_open.erase(file);
}

// The path is ignored: every name of the file system in use becomes durable, so the log of name
// changes starts empty again.
bool FlushFolderOf(std::u16string_view) {
    const Call call;
    FaultEffect effect = FaultEffect::Nothing;
    const bool failing = Failing("folder flush", effect);
    if (failing && effect != FaultEffect::All) {
        return false;
    }
    ++g_files->folderFlushes;
    g_files->flushedNames = g_files->names;
    g_files->nameChanges.clear();
    Changed(*g_files, "folder flush", {});
    return !failing;
}

// A refusal, because the source is missing or either name is held, still uses up this call's
// number. The folder flush counts as a second call. With an All fault the rename happens but the
// folder is not flushed.
bool RenameOver(std::u16string_view from, std::u16string_view to) {
    const Call call;
    FaultEffect effect = FaultEffect::Nothing;
    const bool failing = Failing("rename", effect);
    if (failing && effect != FaultEffect::All) {
        return false;
    }
    if (g_files->names.count(Key(from)) == 0 || g_files->held.count(Key(from)) != 0 ||
        g_files->held.count(Key(to)) != 0) {
        return false;
    }
    Rename(Key(from), Key(to));
    return !failing && FlushFolderOf(to);
}

// There is no folder flush, so the removal stays in nameChanges until the next one.
bool RemoveFileAt(std::u16string_view path) {
    const Call call;
    FaultEffect effect = FaultEffect::Nothing;
    const bool failing = Failing("remove", effect);
    if (failing && effect != FaultEffect::All) {
        return false;
    }
    if (g_files->names.count(Key(path)) == 0 || g_files->held.count(Key(path)) != 0) {
        return false;
    }
    Remove(Key(path));
    return !failing;
}

// A failed look answers true, so it never passes for a missing file.
bool PathExists(std::u16string_view path) {
    const Call call;
    FaultEffect effect;
    return Failing("look", effect) || g_files->names.count(Key(path)) != 0;
}

// Memory files keep no times: a change shows in the size or the file.
PathStatus StatPath(std::u16string_view path) {
    const Call call;
    FaultEffect effect;
    const auto found = g_files->names.find(Key(path));
    if (Failing("look", effect) || found == g_files->names.end()) {
        return {};
    }
    return {.exists = true,
            .size = static_cast<std::int64_t>(g_files->files.at(found->second).data->size()),
            .modifiedNs = 0,
            .index = static_cast<std::uint64_t>(found->second)};
}

// A fault gives a value-initialised NameState, not the explicit Missing. The identity matches
// IdentifyFile's form, so a name and a handle can be compared.
NameState LookAtName(std::u16string_view path) {
    const Call call;
    FaultEffect effect;
    if (Failing("look", effect)) {
        return {};
    }
    const auto found = g_files->names.find(Key(path));
    if (found == g_files->names.end()) {
        return {.look = NameLook::Missing, .size = 0, .identity = {}};
    }
    return {.look = NameLook::Found,
            .size = static_cast<std::int64_t>(g_files->files.at(found->second).data->size()),
            .identity = {0, static_cast<std::uint64_t>(found->second), 0}};
}

// It matches `modifiedNs`, which is always 0. This is not a counted call.
std::int64_t FileClockNowNs() {
    return 0;
}

bool IdentifyFile(FileId file, FileIdentity& identity) {
    const Call call;
    OpenFile* open = Find(file);
    FaultEffect effect;
    if (!open || Failing(*open, "identify", effect)) {
        return false;
    }
    identity = {0, static_cast<std::uint64_t>(open->file), 0};
    return true;
}

// The caller must hold `g_mutex`. Only locks taken in the file system in use count.
bool HeldHere(const std::string& name) {
    return std::any_of(g_locks.begin(), g_locks.end(), [&](const auto& held) {
        return held.second.in == g_files && held.second.name == name &&
               held.second.holder == std::this_thread::get_id();
    });
}

// The timeout is ignored. The loop re-checks after each wake, because notify_all wakes every
// waiter and another may take the name first. `call` is not const because Wait uses it.
FileId AcquireNamedLock(std::u16string_view name, unsigned) {
    Call call;
    FaultEffect effect;
    if (Failing("lock", effect)) {
        return kNoFile;
    }
    const std::string key = Key(name);
    while (g_files->locks.count(key) != 0) {
        if (!g_files->locksWait || HeldHere(key)) {
            return kNoFile;
        }
        call.Wait();
    }
    g_files->locks.insert(key);
    const FileId id = g_nextId++;
    g_locks[id] = {g_files, key, std::this_thread::get_id()};
    return id;
}

// It takes the mutex directly, not through a Call: it runs no hook, takes no number and cannot
// fail.
bool ThisThreadHoldsNamedLock(std::u16string_view name) {
    const std::lock_guard lock(g_mutex);
    return HeldHere(Key(name));
}

void SetBeforeEachCall(std::function<void()> hook) {
    const std::lock_guard lock(g_mutex);
    g_beforeEachCall = std::move(hook);
}

// The mutex is recursive, so a hook already inside a call on this thread may take it again.
std::unique_lock<std::recursive_mutex> HoldMemoryFiles() {
    return std::unique_lock(g_mutex);
}

// This is not counted and cannot fail; an unknown id is ignored. The name is freed in the file
// system the lock was taken in, and waiters in Call::Wait are woken.
void ReleaseNamedLock(FileId lock) {
    const Call call;
    const auto found = g_locks.find(lock);
    if (found != g_locks.end()) {
        found->second.in->locks.erase(found->second.name);
        g_locks.erase(found);
        g_lockReleased.notify_all();
    }
}

// No time passes in memory.
void SleepMilliseconds(unsigned) {}
