// The floor's figures as JSON, beside the board page: the tiles and the
// error table for the page's script or another program. Whatever a reader
// typed stays text, escaped as JSON says.
#pragma once

#include "board/tiles/tile.h"
#include "board/views/tile_view.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Text for a JSON string, quotes included.
std::string JsonText(std::u16string_view text);
std::string JsonText(std::string_view utf8);
// The JSON view: each station's figures, its newest error and its chart,
// the floor's error rows, the counts per state, the grid; times as the log
// writes them and as Unix seconds. `generation` changes with each refresh,
// every `everySeconds` (0: never again), so that a page can tell when its
// figures are old.
std::string StationsJson(const FloorView& floor, std::int64_t now, std::uint64_t generation,
                         int everySeconds);
// The same in two parts, head then body, so that a refresh in which no tile
// changed makes only the head again.
std::string StationsJsonHead(std::int64_t now, std::uint64_t generation, int everySeconds);
std::string StationsJsonBody(const FloorView& floor);
