// The two folds of a station's lines against each other: the summary taken
// oldest first, which a refresh keeps, and the scan of a log read newest
// first, on lines drawn at random.
#include "tests/board/board_time.h"
#include "board/tiles/station_scan.h"
#include "board/tiles/station_summary.h"

#include "base/text.h"
#include "eventlog/log_time.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// A station's lines drawn at random, oldest first, a minute or two apart
// over the last 30 hours, with the kinds, counts, scans and times a log
// can hold.
std::vector<BoardLine> RandomLines(std::mt19937& random) {
    const std::u16string scans[] = {u"A", u"B", u""};
    std::vector<BoardLine> lines; // oldest first, a minute or two apart
    std::int64_t minutes = static_cast<std::int64_t>(random() % (30 * 60));
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
        std::u16string text;
        const std::u16string stamp = SecondsStamp(kNow - minutes * 60);
        const std::u16string scan = scans[random() % 3];
        const std::u16string number = FormatDecimal(1 + static_cast<int>(random() % 3));
        switch (random() % 7) {
        case 0:
            text = u"reset,," + stamp;
            break;
        case 1:
            text = u"Exit Apllication,," + stamp;
            break;
        case 2:
            text = u"error" + number + u" barcode difference," + scan + u"," + stamp;
            break;
        case 3:
            text = u"error" + number + u" double click," + scan + u"," + stamp;
            break;
        case 4:
            text = u"garbage";
            break;
        default:
            text = number + u"," + scan + u"," + stamp;
            break;
        }
        lines.push_back(MakeBoardLine(text));
        minutes = std::max<std::int64_t>(0, minutes - static_cast<std::int64_t>(random() % 120));
    }
    return lines;
}

StationSummary SummaryOf(const std::vector<BoardLine>& lines) {
    StationSummary summary;
    for (const BoardLine& line : lines) {
        TakeNewerLine(summary, "s", line);
    }
    return summary;
}

// A refresh keeps only a summary of a station's lines, taken oldest first,
// and updates it with the lines gained; a station read anew is read newest
// first. Both ways must give the same tile for any lines.
TEST(BoardSummary, LinesTakenOldestFirstGiveTheTileOfLinesReadNewestFirst) {
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        const std::vector<BoardLine> lines = RandomLines(random);
        StationScan scan = StartStationScan("s", kNow);
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            TakeLine(scan, *line);
        }
        SCOPED_TRACE(round);
        ASSERT_EQ(SummaryTile(SummaryOf(lines), "s", kNow, kIdle), FinishTile(scan, kIdle));
    }
}

// A quiet refresh makes no tile while the last one stays as it is: the
// time it says must be exact, or a station would show a state or an error
// it no longer has, or make tiles for nothing.
TEST(BoardSummary, ATileStaysTheSameUntilTheTimeItSaysAndNoLonger) {
    std::mt19937 random(12);
    for (int round = 0; round < 3000; ++round) {
        const StationSummary summary = SummaryOf(RandomLines(random));
        const Tile tile = SummaryTile(summary, "s", kNow, kIdle);
        const std::int64_t until = TileStaysUntil(tile, kNow, kIdle);
        SCOPED_TRACE(round);
        ASSERT_GT(until, kNow);
        ASSERT_EQ(SummaryTile(summary, "s", until - 1, kIdle), tile);
        ASSERT_NE(SummaryTile(summary, "s", until, kIdle), tile);
    }
}

} // namespace
