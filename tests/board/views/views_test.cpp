// The board's views: whatever a reader typed stays text in the page, the
// JSON and the metrics' labels, and a page made of kept parts is the page
// made anew.
#include "tests/board/board_time.h"
#include "board/views/json.h"
#include "board/views/metrics.h"
#include "board/views/page.h"

#include "base/utf16.h"
#include "eventlog/log_time.h"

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
    Tile tile;
    tile.station = "<b>line</b>";
    tile.state = TileState::Error;
    tile.reference = u"\"><script>";
    tile.lastError.scan = u"<img src=x onerror=alert(1)>";
    tile.errors = {{tile.station, ReadLineTime(u"2024/03/10 12:00:00"), u"'", u"<svg onload=x>",
                    LogLineKind::Mismatch}};
    const std::string page = RenderBoard({tile}, kNow, 5);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<svg onload"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"5\">"), std::string::npos);
    // Served, the page holds its own script once, and reloads only without it.
    const std::string served = RenderBoard({tile}, kNow, 5, BoardPage::Served);
    EXPECT_EQ(served.find("<script>"), served.rfind("<script"));
    EXPECT_EQ(served.find("<img"), std::string::npos);
    EXPECT_NE(served.find("<noscript><meta http-equiv=\"refresh\" content=\"5\"></noscript>"),
              std::string::npos);
}

// A refresh in which no tile changed puts only the new time into the pages
// it made last, and one in which some did keeps the elements of the others:
// either way they must be the pages made anew at that time.
TEST(BoardHtml, APageMadeOfWhatWasKeptIsThePageMadeAnew) {
    Tile one, two;
    one.station = "line-1";
    one.good = 7;
    two.station = "line-2";
    two.state = TileState::Error;
    two.error = 1;
    two.errors = {
        {"line-2", ReadLineTime(u"2024/03/10 12:29:00"), u"R", u"E", LogLineKind::Mismatch}};
    for (const BoardPage kind : {BoardPage::File, BoardPage::Served}) {
        SCOPED_TRACE(kind == BoardPage::File ? "file" : "served");
        PageParts page = RenderBoardParts({one, two}, kNow, 5, kind);
        SetRefreshTime(page, kNow + 3661);
        EXPECT_EQ(JoinedPage(page), RenderBoard({one, two}, kNow + 3661, 5, kind));

        Tile changed = one;
        changed.good = 8;
        const std::vector<PagePart> kept = {std::make_shared<const std::string>(TileHtml(changed)),
                                            std::make_shared<const std::string>(TileHtml(two))};
        EXPECT_EQ(JoinedPage(RenderBoardParts({changed, two}, kNow, 5, kind, &kept)),
                  RenderBoard({changed, two}, kNow, 5, kind));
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
