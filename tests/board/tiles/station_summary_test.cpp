// A station's tile made the two ways a refresh makes it: from all of its
// lines taken oldest first, and from only the newest lines that a read of
// its log newest first takes before it has enough; on lines drawn at random.
#include "tests/board/board_time.h"
#include "board/tiles/station_scan.h"
#include "board/tiles/station_summary.h"

#include "base/text.h"
#include "eventlog/contract/log_time.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// A station's lines drawn at random, oldest first, a minute or two apart
// over the last 30 hours, with the kinds, counts, scans and times a log
// can hold: some as one window writes them, some as two do.
std::vector<StationLine> RandomLines(std::mt19937& random) {
    const std::u16string scans[] = {u"A", u"B", u""};
    std::vector<StationLine> lines; // oldest first, a minute or two apart
    std::int64_t minutes = static_cast<std::int64_t>(random() % (30 * 60));
    const int count = static_cast<int>(random() % 40);
    const bool oneWindow = random() % 2 == 0;
    std::int64_t good = 0, error = 0;
    std::u16string reference = scans[random() % 3];
    for (int i = 0; i < count; ++i) {
        std::u16string text;
        const std::u16string stamp = SecondsStamp(kNow - minutes * 60);
        const std::u16string scan = oneWindow ? reference : scans[random() % 3];
        const auto next = [&](std::int64_t& n) {
            n = oneWindow ? n + 1 : 1 + static_cast<int>(random() % 3);
            return FormatDecimal(static_cast<std::int32_t>(n));
        };
        switch (random() % 8) {
        case 0:
            text = u"reset,," + stamp;
            good = error = 0;
            break;
        case 1:
            text = u"Exit Apllication,," + stamp;
            good = error = 0;
            break;
        case 2:
            text = u"error" + next(error) + u" barcode difference," + scan + u"," + stamp;
            break;
        case 3:
            text = u"error" + next(error) + u" double click," + scan + u"," + stamp;
            break;
        case 4:
            text = u"garbage";
            break;
        default:
            text = next(good) + u"," + scan + u"," + stamp;
            break;
        }
        lines.push_back(ReadStationLine(text));
        minutes = std::max<std::int64_t>(0, minutes - static_cast<std::int64_t>(random() % 120));
    }
    return lines;
}

StationSummary SummaryOf(std::vector<StationLine>::const_iterator begin,
                         std::vector<StationLine>::const_iterator end) {
    StationSummary summary;
    for (auto line = begin; line != end; ++line) {
        TakeNewerLine(summary, *line);
    }
    return summary;
}

StationSummary SummaryOf(const std::vector<StationLine>& lines) {
    return SummaryOf(lines.begin(), lines.end());
}

// A station read anew is read newest first, only until the tile has enough,
// and its summary is made of those lines; a refresh keeps a summary of all
// of them, taken oldest first. Both must give the same tile for any lines.
TEST(BoardSummary, TheNewestLinesATileNeedsGiveTheTileOfAllLines) {
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        const std::vector<StationLine> lines = RandomLines(random);
        // As the station's reader reads back: to the current batch's start,
        // and on while the tile wants older lines.
        StationScan scan = StartStationScan(kNow);
        NewestBatchSearch current;
        auto from = lines.end();
        while (from != lines.begin() && !(current.Found() && HasEnough(scan))) {
            --from;
            current.TakeNewer(from->View());
            TakeLine(scan, from->View());
        }
        SCOPED_TRACE(round);
        ASSERT_EQ(SummaryTile(SummaryOf(lines), kNow, kIdle),
                  SummaryTile(SummaryOf(from, lines.end()), kNow, kIdle));
    }
}

// A quiet refresh makes no tile while the last one stays as it is: the
// time it says must be exact, or a station would show a state or an error
// it no longer has, or make tiles for nothing.
TEST(BoardSummary, ATileStaysTheSameUntilTheTimeItSaysAndNoLonger) {
    std::mt19937 random(12);
    for (int round = 0; round < 3000; ++round) {
        const StationSummary summary = SummaryOf(RandomLines(random));
        const Tile tile = SummaryTile(summary, kNow, kIdle);
        const std::int64_t until = TileStaysUntil(tile, kNow, kIdle);
        SCOPED_TRACE(round);
        ASSERT_GT(until, kNow);
        ASSERT_EQ(SummaryTile(summary, until - 1, kIdle), tile);
        ASSERT_NE(SummaryTile(summary, until, kIdle), tile);
    }
}

} // namespace
