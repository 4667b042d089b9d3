// The floor board as one self-contained HTML page: inline CSS and SVG,
// nothing fetched and no script, UTF-8. Whatever a reader typed is text
// wherever it appears.
#pragma once

#include "report/board/board.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Text for HTML content or a quoted attribute: markup characters become
// entities, control characters their visible pictures, a broken surrogate
// U+FFFD.
std::string HtmlText(std::u16string_view text);
std::string HtmlText(std::string_view utf8);

// The 20 newest errors of the last 24 hours across the floor, newest first.
std::vector<ErrorEntry> FloorErrors(const std::vector<Tile>& tiles);

// The page; with `everySeconds` > 0 it reloads itself at that rate.
std::string RenderBoard(const std::vector<Tile>& tiles, std::int64_t now, int everySeconds);
