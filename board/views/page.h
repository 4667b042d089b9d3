// The floor board as one self-contained HTML page: inline CSS and SVG,
// nothing fetched, UTF-8. The page fits the screen it is shown on: tiles in
// a grid of rows and columns that fills a TV, shrinking with it and with the
// number of stations. Written to a file it reloads itself; served, a small
// script of its own updates it in place from the JSON view. Whatever a
// reader typed is text wherever it appears.
#pragma once

#include "board/tiles/tile.h"
#include "board/views/tile_view.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text for HTML content or a quoted attribute: markup characters become
// entities, control characters their visible pictures, a broken surrogate
// U+FFFD.
std::string HtmlText(std::u16string_view text);
std::string HtmlText(std::string_view utf8);
// Text for a data attribute, which programs read: every character as it was
// scanned, escaped as markup, controls as character references. Only
// U+0000, which no page carries, is U+FFFD, as a browser reads it.
std::string AttributeText(std::u16string_view text);
std::string AttributeText(std::string_view utf8);

// How the page keeps itself fresh: a file reloads itself; a served page
// reads the JSON view and reloads only where script does not run, and
// links to the history where the board keeps one.
enum class BoardPage { File, Served, ServedWithHistory };

// The page's style and script, exactly as the page holds them, so that a
// server can name them in its content policy.
std::string_view BoardStyle();
std::string_view BoardScript();

// One tile's element. A page is made of these, so a caller may keep the
// element of a tile that did not change.
std::string TileHtml(const std::string& station, const Tile& tile);

// A page as parts, in order. Each tile's element is a part of its own, so
// that a caller keeps those of the tiles that did not change, and so is the
// refresh time, so that a refresh in which no tile changed makes only that
// part again: a floor of 1,000 tiles makes a page of 3 MB.
using PagePart = std::shared_ptr<const std::string>;
// TileHtml(station, tile) as a part of a page, to be kept.
PagePart TilePart(const std::string& station, const Tile& tile);
struct PageParts {
    std::vector<PagePart> parts;
    std::size_t time = 0; // the part that is the refresh time
};

// The page; with `everySeconds` > 0 it reloads itself at that rate (served:
// only where script does not run). `tileHtml`, when given, holds
// TileHtml(names[i], tiles[i]) for each tile.
PageParts RenderBoardParts(const FloorView& floor, std::int64_t now, int everySeconds,
                           BoardPage page, const std::vector<PagePart>* tileHtml = nullptr);
// The same page in one piece.
std::string RenderBoard(const FloorView& floor, std::int64_t now, int everySeconds,
                        BoardPage page = BoardPage::File);
std::string JoinedPage(const PageParts& page);
// Puts `now` as the refresh time into a page: a refresh in which no tile
// changed gives the same page at another time.
void SetRefreshTime(PageParts& page, std::int64_t now);
