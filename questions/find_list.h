// A list of codes to find, one a line, as a supervisor saves it from a
// spreadsheet or an editor: UTF-8, or UTF-16 after its byte-order mark,
// with either line end.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The codes the bytes of a list hold, in order; empty lines hold none.
std::vector<std::u16string> FindListCodes(std::string_view bytes);
// The codes of the list at `path`; none, with `why`, when it cannot be read.
std::optional<std::vector<std::u16string>> ReadFindList(std::u16string_view path, std::string& why);
