// The board's views: whatever a reader typed stays text in the page, the
// JSON and the metrics' labels, and a page made of kept parts is the page
// made anew.
#include "tests/board/board_time.h"
#include "board/views/json.h"
#include "board/views/metrics.h"
#include "board/views/page.h"

#include "base/utf16.h"
#include "eventlog/contract/log_time.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(BoardHtml, WhatAReaderTypedIsTextEverywhere) {
    struct Row {
        std::u16string typed;
        std::string shown;
    };
    const Row rows[] = {
        {u"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
        {u"\"><script>alert('x')</script>",
         "&quot;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {u"a&b", "a&amp;b"},
        {u"\x01\t\x7F", "\xE2\x90\x81\xE2\x90\x89\xE2\x90\xA1"}, // control pictures
        {u"\xD800x\xDC00", "\xEF\xBF\xBDx\xEF\xBF\xBD"},         // lone surrogates
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},                   // a pair stays whole
        {u"\x85", "\xEF\xBF\xBD"},                               // a C1 control
        {u"検査", "\xE6\xA4\x9C\xE6\x9F\xBB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Utf16ToUtf8(row.typed));
        EXPECT_EQ(HtmlText(row.typed), row.shown);
    }
    const std::vector<std::string> names = {"<b>line</b>"};
    std::vector<Tile> tiles(1);
    Tile& tile = tiles[0];
    tile.state = TileState::Error;
    tile.reference = u"\"><script>";
    tile.lastError.scan = u"<img src=x onerror=alert(1)>";
    tile.errors = {
        {ReadLineTime(u"2024/03/10 12:00:00"), u"'", u"<svg onload=x>", LogLineKind::Mismatch}};
    const std::string page = RenderBoard({names, tiles}, kNow, 5);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<svg onload"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"5\">"), std::string::npos);
    // Served, the page holds its own script once, and reloads only without it.
    const std::string served = RenderBoard({names, tiles}, kNow, 5, BoardPage::Served);
    EXPECT_EQ(served.find("<script>"), served.rfind("<script"));
    EXPECT_EQ(served.find("<img"), std::string::npos);
    EXPECT_NE(served.find("<noscript><meta http-equiv=\"refresh\" content=\"5\"></noscript>"),
              std::string::npos);
}

// A refresh in which no tile changed puts only the new time into the pages
// it made last, and one in which some did keeps the elements of the others:
// either way they must be the pages made anew at that time.
TEST(BoardHtml, APageMadeOfWhatWasKeptIsThePageMadeAnew) {
    const std::vector<std::string> names = {"line-1", "line-2"};
    std::vector<Tile> tiles(2);
    tiles[0].good = 7;
    tiles[1].state = TileState::Error;
    tiles[1].error = 1;
    tiles[1].errors = {{ReadLineTime(u"2024/03/10 12:29:00"), u"R", u"E", LogLineKind::Mismatch}};
    for (const BoardPage kind : {BoardPage::File, BoardPage::Served}) {
        SCOPED_TRACE(kind == BoardPage::File ? "file" : "served");
        PageParts page = RenderBoardParts({names, tiles}, kNow, 5, kind);
        SetRefreshTime(page, kNow + 3661);
        EXPECT_EQ(JoinedPage(page), RenderBoard({names, tiles}, kNow + 3661, 5, kind));

        std::vector<Tile> changed = tiles;
        changed[0].good = 8;
        const std::vector<PagePart> kept = {
            std::make_shared<const std::string>(TileHtml(names[0], changed[0])),
            std::make_shared<const std::string>(TileHtml(names[1], changed[1]))};
        EXPECT_EQ(JoinedPage(RenderBoardParts({names, changed}, kNow, 5, kind, &kept)),
                  RenderBoard({names, changed}, kNow, 5, kind));
    }
}

// What a person sees of a scan shows its control characters as pictures;
// what a program reads of it, a data attribute, is the scan as it came, as
// the CSV and the JSON view keep it.
TEST(BoardHtml, DataAttributesCarryTheTextAsScanned) {
    struct Row {
        std::u16string typed;
        std::string attribute; // as the page holds it
    };
    const Row rows[] = {
        {u"01\x1D"
         u"0949",
         "01&#29;0949"}, // a GS1 group separator
        {u"a\tb\r\nc", "a&#9;b&#13;&#10;c"},
        {u"\x7F", "&#127;"},
        {u"\x85", "\xC2\x85"}, // raw: a reference to it would mean another character
        {std::u16string(u"x\0y", 3), "x\xEF\xBF\xBDy"},
        {u"\"'<>&", "&quot;&#39;&lt;&gt;&amp;"},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Utf16ToUtf8(row.typed));
        EXPECT_EQ(AttributeText(row.typed), row.attribute);
        std::vector<Tile> tiles(1);
        tiles[0].reference = row.typed;
        tiles[0].errors = {
            {ReadLineTime(u"2024/03/10 12:29:00"), row.typed, row.typed, LogLineKind::Mismatch}};
        const std::vector<std::string> names = {"s"};
        const std::string page = RenderBoard({names, tiles}, kNow, 0);
        EXPECT_NE(page.find("data-reference=\"" + row.attribute + "\""), std::string::npos);
        EXPECT_NE(page.find("data-scan=\"" + row.attribute + "\""), std::string::npos);
        EXPECT_NE(page.find("<bdi data-f=\"reference\">" + HtmlText(row.typed) + "</bdi>"),
                  std::string::npos);
    }
}

TEST(BoardData, WhatAReaderTypedIsTextInTheJsonAndTheLabels) {
    struct Row {
        std::u16string typed;
        std::string json;
        std::string label;
    };
    const Row rows[] = {
        {u"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
        {u"x\ny", R"("x\ny")", R"("x\ny")"},
        {u"</script><b>&", R"("\u003c/script\u003e\u003cb\u003e\u0026")", R"("</script><b>&")"},
        {u"\x01\x1F", R"("\u0001\u001f")", "\"\x01\x1F\""},
        {u"\u2028\u2029", R"("\u2028\u2029")", "\"\u2028\u2029\""},
        {u"\xD800x", "\"\xEF\xBF\xBDx\"", "\"\xEF\xBF\xBDx\""}, // a lone surrogate
        {u"\xD83D\xDE00", "\"\xF0\x9F\x98\x80\"", "\"\xF0\x9F\x98\x80\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Utf16ToUtf8(row.typed));
        EXPECT_EQ(JsonText(row.typed), row.json);
        EXPECT_EQ(LabelText(Utf16ToUtf8(row.typed)), row.label);
    }
}

} // namespace
