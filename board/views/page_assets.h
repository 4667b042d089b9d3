// The page's own style and script, board.css and board.js beside this
// header, made into the program by the build, byte for byte.
//
// The style fits the page to the screen (body[data-fit]) when the floor has
// a grid: the tiles share what the header and the error table leave, and
// everything on a tile is sized from the tile (--u), so that it shrinks with
// the screen and the station count as a station's counts grow with its
// window. A small tile keeps its name, state, Count, Error and Source; Count
// and Error are always its largest text.
//
// The script fetches the JSON view twice a second (answered "not modified"
// until the next refresh) and sets what changed: text as text, attributes as
// values. A tile keeps its element while its station stays, so nothing
// blinks.
#pragma once

#include <string_view>

std::string_view PageStyleRules();
std::string_view PageScript();
