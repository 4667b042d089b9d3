// The floor board as one self-contained HTML page: inline CSS and SVG,
// nothing fetched, UTF-8. The page fits the screen it is shown on: tiles in
// a grid of rows and columns that fills a TV, shrinking with it and with the
// number of stations. Written to a file it reloads itself; served, a small
// script of its own updates it in place from the JSON view. Whatever a
// reader typed is text wherever it appears.
#pragma once

#include "report/board/board.h"

#include <cstdint>
#include <optional>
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

// Tiles in rows and columns that fill a 16:9 screen; none for a floor too
// big for one screen, whose tiles flow down a page that scrolls.
struct BoardGrid {
    int columns = 1;
    int rows = 1;
    bool operator==(const BoardGrid&) const = default;
};
std::optional<BoardGrid> ScreenGridFor(std::size_t tiles);

// What a tile's problem line says, before and then what was scanned; empty
// for a station in no trouble.
struct TileProblem {
    std::u16string text;
    std::u16string scan;
};
TileProblem ProblemOf(const Tile& tile);

// The hour of the day each bar of the chart counts, oldest first.
std::array<int, kChartHours> ChartHoursOfDay(const Tile& tile);

// How the page keeps itself fresh: a file reloads itself; a served page
// reads the JSON view and reloads only where script does not run.
enum class BoardPage { File, Served };

// The page's style and script, exactly as the page holds them, so that a
// server can name them in its content policy.
std::string_view BoardStyle();
std::string_view BoardScript();

// One tile's element. A page is made of these, so a caller may keep the
// element of a tile that did not change.
std::string TileHtml(const Tile& tile);

// The page; with `everySeconds` > 0 it reloads itself at that rate (served:
// only where script does not run). `tileHtml`, when given, holds
// TileHtml(tiles[i]) for each tile.
std::string RenderBoard(const std::vector<Tile>& tiles, std::int64_t now, int everySeconds,
                        BoardPage page = BoardPage::File,
                        const std::vector<std::string>* tileHtml = nullptr);
// Puts `now` as the refresh time into a page RenderBoard made: a refresh in
// which no tile changed gives the same page at another time.
void SetRefreshTime(std::string& page, std::int64_t now);
// Where the refresh time is in a page RenderBoard made, and the time's text.
struct TextSpan {
    std::size_t from = 0;
    std::size_t size = 0;
};
std::optional<TextSpan> RefreshTimeAt(std::string_view page);
std::string RefreshTimeText(std::int64_t now);
