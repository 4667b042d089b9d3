// Whole files as bytes, and text as the bytes the log stores.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
// The bytes of UTF-16LE text, as the log stores it.
std::string Utf16LeBytes(std::u16string_view text);
