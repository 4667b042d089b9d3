#include "tests/support/file_bytes.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Utf16LeBytes(std::u16string_view text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

void AgeFile(const std::filesystem::path& path, std::chrono::minutes ago) {
#ifdef _WIN32
    constexpr std::uint64_t kTicksPerMinute = 60ULL * 10'000'000ULL; // of 100 ns
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks = ((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime) -
                                static_cast<std::uint64_t>(ago.count()) * kTicksPerMinute;
    const FILETIME then{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const HANDLE handle = CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE || !SetFileTime(handle, nullptr, nullptr, &then)) {
        throw std::runtime_error("cannot set the time of " + path.string());
    }
    CloseHandle(handle);
#else
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - ago);
#endif
}
