// A list of codes to find, one a line, as a supervisor saves it from a
// spreadsheet or an editor: UTF-8, or UTF-16 after its byte-order mark,
// with either line end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The codes the bytes of a list hold, in order; empty lines hold none.
std::vector<std::u16string> FindListCodes(std::string_view bytes);
// The codes of the list in `file`; none when it cannot be read.
std::optional<std::vector<std::u16string>> ReadFindList(const std::filesystem::path& file);
