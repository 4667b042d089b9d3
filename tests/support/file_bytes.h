// Whole files as bytes, text as the bytes the log stores, and a file's time.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
// The bytes of UTF-16LE text, as the log stores it.
std::string Utf16LeBytes(std::u16string_view text);
// Sets a file's or a folder's last write time to `ago` before now (on
// Windows through a folder handle, which the standard library cannot set).
void AgeFile(const std::filesystem::path& path, std::chrono::minutes ago);
