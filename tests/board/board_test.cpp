// The floor board on small fixture floors: a station's files as the program
// leaves them, and what its tile, its chart and the floor's error table must
// show. Times are minutes before a fixed "now".
#include "tests/board/board_time.h"
#include "board/tiles/station_cache.h"
#include "board/tiles/station_scan.h"
#include "eventlog/contract/log_time.h"
#include "board/views/json.h"
#include "board/views/metrics.h"
#include "board/views/page.h"
#include "board/board_loop.h"
#include "board/floor_reading.h"
#include "report/report.h"

#include "base/text.h"
#include "base/utf16.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A log line at `minutes` before now: "%s" is replaced by its timestamp.
std::u16string At(double minutes, std::u16string_view format) {
    const std::u16string stamp = SecondsStamp(kNow - static_cast<std::int64_t>(minutes * 60));
    std::u16string line(format);
    line.replace(line.find(u"%s"), 2, stamp);
    return line;
}

std::u16string Stamp(double minutes) {
    return SecondsStamp(kNow - static_cast<std::int64_t>(minutes * 60));
}

std::u16string Lines(const std::vector<std::u16string>& lines) {
    std::u16string text;
    for (const auto& line : lines) {
        text += line + u"\n";
    }
    return text;
}

class BoardTest : public ScratchFolderTest {
  public: // the table rows below change the station's files
    using ScratchFolderTest::folder_;

    void SetUp() override {
        ScratchFolderTest::SetUp();
        station_ = StationAt("s", "floor", folder_ / "log.txt");
    }

    void Write(const char* name, const std::u16string& text) const {
        WriteFileBytes(folder_ / name, Utf16LeBytes(text));
    }
    void Archive(const char* name, const std::u16string& text) {
        Write(name, text);
        station_.archives.push_back(folder_ / name);
    }
    // A cache made anew, swapped in: GCC 12 takes an assignment of a
    // default one for a read of text never made.
    void ForgetStation() {
        StationCache fresh;
        std::swap(cache_, fresh);
    }
    Tile Refresh() {
        // As a search that keeps its listings finds the folder.
        const PathStatus folder = StatPath(folder_.u16string());
        station_.settledFolder = std::nullopt;
        if (SettledBy(folder, FileClockNowNs())) {
            station_.settledFolder = folder;
        }
        // Nothing comes back when the tile is the one last made.
        if (std::optional<Tile> tile = RefreshStation(cache_, station_, kNow, kIdle)) {
            tile_ = std::move(*tile);
        }
        return tile_;
    }

    Station station_;
    StationCache cache_;
    Tile tile_;
};

TEST_F(BoardTest, EachStateAndTheCurrentBatchAsTheWindowShowsIt) {
    struct Row {
        const char* name;
        std::vector<std::u16string> log; // newest first
        TileState state;
        std::int64_t good, error;
        std::u16string reference, started;
    };
    const Row rows[] = {
        {"running", {At(1, u"2,A,%s"), At(2, u"1,A,%s")}, TileState::Running, 2, 0, u"A", Stamp(2)},
        {"an error in the current batch",
         {At(1, u"2,A,%s"), At(2, u"error1 double click,AA,%s"), At(3, u"1,A,%s")},
         TileState::Error,
         2,
         1,
         u"A",
         Stamp(3)},
        {"closed: the exit line is the newest; the batch it closed is shown",
         {At(1, u"Exit Apllication,,%s"), At(2, u"error1 barcode difference,B,%s"),
          At(3, u"1,A,%s")},
         TileState::Closed,
         1,
         1,
         u"A",
         Stamp(3)},
        {"idle: no line for 10 minutes",
         {At(10, u"1,A,%s")},
         TileState::Idle,
         1,
         0,
         u"A",
         Stamp(10)},
        {"a reset empties the batch: errors before it are not its own",
         {At(1, u"reset,,%s"), At(2, u"error1 barcode difference,B,%s"), At(3, u"1,A,%s")},
         TileState::Running,
         0,
         0,
         u"",
         Stamp(1)},
        {"after a reset, a new reference",
         {At(1, u"1,C,%s"), At(2, u"reset,,%s"), At(3, u"error1 barcode difference,B,%s"),
          At(4, u"1,A,%s")},
         TileState::Running,
         1,
         0,
         u"C",
         Stamp(1)},
        {"a restart without an end line starts a batch",
         {At(1, u"1,C,%s"), At(2, u"error2 barcode difference,B,%s"), At(3, u"2,A,%s"),
          At(4, u"1,A,%s")},
         TileState::Running,
         1,
         0,
         u"C",
         Stamp(1)},
        {"a start after an exit starts a batch",
         {At(1, u"error1 barcode difference,D,%s"), At(2, u"1,C,%s"),
          At(3, u"Exit Apllication,,%s"), At(4, u"2,A,%s")},
         TileState::Error,
         1,
         1,
         u"C",
         Stamp(2)},
        {"unreadable lines are passed over",
         {u"garbage", At(1, u"2,A,%s"), u"error9 nonsense", At(2, u"1,A,%s")},
         TileState::Running,
         2,
         0,
         u"A",
         Stamp(2)},
        {"an empty log", {}, TileState::Idle, 0, 0, u"", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Write("log.txt", Lines(row.log));
        ForgetStation();
        const Tile tile = Refresh();
        EXPECT_EQ(TileStateName(tile.state), std::string(TileStateName(row.state)));
        EXPECT_EQ(tile.good, row.good);
        EXPECT_EQ(tile.error, row.error);
        EXPECT_EQ(Utf16ToUtf8(tile.reference), Utf16ToUtf8(row.reference));
        EXPECT_EQ(Utf16ToUtf8(tile.batchStarted.text), Utf16ToUtf8(row.started));
    }
}

TEST_F(BoardTest, AStationThatCannotBeReadSaysWhy) {
    fs::create_directories(folder_ / "log.txt");
    const Tile tile = Refresh();
    EXPECT_EQ(tile.state, TileState::Unreadable);
    EXPECT_EQ(tile.why, "log.txt cannot be read: it is a folder, not a file");
}

#ifndef _WIN32
TEST_F(BoardTest, APipeWhereTheLogShouldBeIsUnreadableAndNeverWaitedFor) {
    ASSERT_EQ(mkfifo((folder_ / "log.txt").c_str(), 0644), 0);
    const Tile tile = Refresh(); // without a writer, an open of the pipe would wait for good
    EXPECT_EQ(tile.state, TileState::Unreadable);
    EXPECT_EQ(tile.why,
              "log.txt cannot be read: is not a regular file (a pipe, a device or a socket)");
}

// The tiles of a board page: station name, state.
std::vector<std::pair<std::string, std::string>> PageTiles(const fs::path& page) {
    const std::string html = ReadFileBytes(page);
    const std::regex tile("<section [^>]*data-station=\"([^\"]*)\" data-state=\"([^\"]*)\"");
    std::vector<std::pair<std::string, std::string>> tiles;
    for (std::sregex_iterator it(html.begin(), html.end(), tile), end; it != end; ++it) {
        tiles.emplace_back((*it)[1], (*it)[2]);
    }
    return tiles;
}

// Names on POSIX are bytes, not always UTF-8 (a zip made on a Japanese
// Windows keeps its Shift-JIS bytes), and one station name may stand in two
// FLOORs: every mode reads them all, and each tile keeps a name of its own.
TEST_F(BoardTest, NamesOfAnyBytesAndNamesInTwoFloorsAreReadAndToldApart) {
    const std::string line = Utf16ToUtf8(At(5, u"1,A,%s"));
    for (const std::string station : {"a/line-\xfe", "a/line-\xff", "a/line-1", "b/line-1"}) {
        fs::create_directories(folder_ / station);
        WriteFileBytes(folder_ / station / "log.txt", Utf16LeBytes(Utf8ToUtf16(line) + u"\n"));
    }
    WriteFileBytes(folder_ / "a/line-1/notes-\x82\xa0.txt", "Shift-JIS");
    fs::create_directories(folder_ / "a/piped");
    ASSERT_EQ(mkfifo((folder_ / "a/piped/log.txt").c_str(), 0644), 0);

    std::ostringstream err;
    const fs::path page = folder_ / "board.html";
    BoardOptions options;
    options.file = page;
    options.paths = {folder_ / "a", folder_ / "b"};
    RunBoard(options, err, [] { return false; });
    const std::string shown = "line-\xef\xbf\xbd"; // U+FFFD in UTF-8
    const std::vector<std::pair<std::string, std::string>> expected = {{"a/line-1", "idle"},
                                                                       {shown, "idle"},
                                                                       {shown + "~2", "idle"},
                                                                       {"piped", "unreadable"},
                                                                       {"b/line-1", "idle"}};
    EXPECT_EQ(PageTiles(page), expected) << err.str();

    std::ostringstream csv, csvErr;
    const std::vector<std::u16string> args = {NativeNameToUtf16((folder_ / "a").native())};
    EXPECT_EQ(RunReport(args, csv, csvErr), kReportIncomplete); // the pipe cannot be read
    EXPECT_NE(csv.str().find(shown), std::string::npos);
    EXPECT_NE(csvErr.str().find("not a regular file"), std::string::npos) << csvErr.str();
}
#endif

TEST_F(BoardTest, ABatchThatBeganInAnArchiveIsCountedFromThere) {
    Archive("log-20240310-100000.txt",
            Lines({At(100, u"2,A,%s"), At(101, u"1,A,%s"), At(102, u"reset,,%s")}));
    Write("log.txt", Lines({At(1, u"error1 barcode difference,B,%s"), At(2, u"3,A,%s")}));
    const Tile tile = Refresh();
    EXPECT_EQ(tile.good, 3);
    EXPECT_EQ(tile.error, 1);
    EXPECT_EQ(tile.reference, u"A");
    EXPECT_EQ(tile.batchStarted.text, Stamp(101));
}

// A power cut took a waiting line that had not reached the disk and kept
// the next: the batch goes on past the line missing there.
TEST_F(BoardTest, ALineTornByAPowerCutLeavesTheBatchRunning) {
    Write("log.txt", Lines({At(3, u"2,A,%s"), At(4, u"1,A,%s")}));
    std::u16string torn = At(2, u"3,A,%s\n");
    std::fill(torn.begin(), torn.begin() + 8, u'\0');
    Write("log.txt.pending", torn + Lines({At(1, u"4,A,%s")}));
    const Tile tile = Refresh();
    EXPECT_EQ(tile.state, TileState::Running);
    EXPECT_EQ(tile.good, 4);
    EXPECT_EQ(tile.reference, u"A");
}

TEST_F(BoardTest, TheChartCountsLinesByClockHourOverTwelveHours) {
    // now is 12:30: the chart's hours are 01:00 to 12:59, oldest first.
    Write("log.txt",
          Lines({u"4,A,2024/03/10 12:59:59", u"error1 double click,AA,2024/03/10 12:00:00",
                 u"3,A,2024/03/10 11:59:59", u"2,A,2024/03/10 01:00:00", u"1,A,2024/03/10 00:59:59",
                 u"reset,,2024/03/10 00:00:00"}));
    const Tile tile = Refresh();
    std::array<std::int64_t, kChartHours> good{}, errors{};
    good[0] = 1;
    good[10] = 1;
    good[11] = 1;
    errors[11] = 1;
    EXPECT_EQ(tile.goodPerHour, good);
    EXPECT_EQ(tile.errorPerHour, errors);
}

TEST_F(BoardTest, TheErrorTableHoldsTheFloorsNewestErrorsOfADay) {
    // Errors of an older batch carry that batch's reference; errors older
    // than 24 hours are left out.
    Write("log.txt",
          Lines({At(1, u"error1 barcode difference,X,%s"), At(2, u"1,N,%s"), At(3, u"reset,,%s"),
                 At(4, u"error2 double click,OO,%s"), At(5, u"error1 barcode difference,P,%s"),
                 At(6, u"1,O,%s"), At(25 * 60, u"error1 barcode difference,Q,%s"),
                 At(25 * 60 + 1, u"1,O,%s")}));
    std::vector<Tile> tiles = {Refresh()};
    Tile other;
    std::vector<ErrorEntry> older;
    for (int i = 0; i < 25; ++i) { // more than the table holds, all older
        older.push_back({ReadLineTime(Stamp(10 + i)), u"R", u"E", LogLineKind::Mismatch});
    }
    other.errors = ErrorTable(std::move(older));
    tiles.push_back(other);
    const std::vector<std::string> names = {"s", "t"};
    const std::vector<FloorError> errors = FloorErrors({names, tiles});
    ASSERT_EQ(errors.size(), kErrorTableRows);
    const std::vector<std::pair<std::u16string, std::u16string>> newest = {
        {u"N", u"X"}, {u"O", u"OO"}, {u"O", u"P"}, {u"R", u"E"}};
    for (std::size_t i = 0; i < newest.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(errors[i].error.reference, newest[i].first);
        EXPECT_EQ(errors[i].error.scan, newest[i].second);
    }
    EXPECT_EQ(errors[1].error.kind, LogLineKind::DoubleRead);
    EXPECT_EQ(errors[0].station, "s");
    EXPECT_EQ(errors[3].station, "t");
}

// A refresh reads only what the log gained, and reads it all again when the
// log was replaced in another way; lines waiting beside it always count.
TEST_F(BoardTest, ARefreshReadsWhatTheLogGainedOrAllOfItWhenItChanged) {
    const std::u16string old = Lines({At(30, u"2,A,%s"), At(31, u"1,A,%s")});
    const std::u16string history = Lines({At(60 * 30, u"1,Z,%s"), At(60 * 30 + 1, u"reset,,%s")});
    const std::u16string gained = Lines({At(1, u"3,A,%s")});
    struct Row {
        const char* name;
        std::function<void(BoardTest&)> change;
        std::int64_t good;
        bool whole; // the log was read again from its start
        const char16_t* reference = u"A";
    };
    const Row rows[] = {
        {"nothing new", [](BoardTest&) {}, 2, false},
        {"a new line at the start",
         [&](BoardTest& t) { t.Write("log.txt", gained + old + history); }, 3, false},
        {"a line waiting beside the log",
         [&](BoardTest& t) { t.Write("log.txt.pending", At(1, u"3,A,%s") + u"\n"); }, 3, false},
        {"archived: a new log begins",
         [&](BoardTest& t) {
             fs::rename(t.folder_ / "log.txt", t.folder_ / "log-20240310-120000.txt");
             t.station_.archives.push_back(t.folder_ / "log-20240310-120000.txt");
             t.Write("log.txt", gained);
         },
         3, true},
        {"replaced by other lines",
         [&](BoardTest& t) { t.Write("log.txt", Lines({At(1, u"1,B,%s")}) + history); }, 1, true,
         u"B"},
        {"edited at its start",
         [&](BoardTest& t) {
             t.Write("log.txt", gained + Lines({At(29, u"2,A,%s"), At(31, u"1,A,%s")}) + history);
         },
         3, true},
        {"edited in place, its size kept",
         [&](BoardTest& t) {
             t.Write("log.txt", Lines({At(30, u"2,B,%s"), At(31, u"1,B,%s")}) + history);
         },
         2, true, u"B"},
        {"truncated", [&](BoardTest& t) { t.Write("log.txt", old); }, 2, true},
        {"deleted, with lines waiting",
         [&](BoardTest& t) {
             fs::remove(t.folder_ / "log.txt");
             t.Write("log.txt.pending", At(1, u"1,C,%s") + u"\n");
         },
         1, false, u"C"},
    };
    // Settled: the files were last changed long ago, so that a refresh that
    // finds them as they were reads nothing; a change must still show.
    for (const bool settled : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (settled ? ", settled" : ""));
            fs::remove_all(folder_);
            fs::create_directories(folder_);
            station_.archives.clear();
            ForgetStation();
            Write("log.txt", old + history);
            if (settled) {
                AgeFile(folder_ / "log.txt", std::chrono::minutes(60));
                AgeFile(folder_, std::chrono::minutes(60));
            }
            ASSERT_EQ(Refresh().good, 2);
            row.change(*this);
            const Tile tile = Refresh();
            EXPECT_EQ(tile.good, row.good);
            EXPECT_EQ(tile.reference, row.reference);
            if (row.whole) {
                EXPECT_GT(cache_.unitsRead, gained.size()) << "read again from the start";
            } else {
                EXPECT_LE(cache_.unitsRead, gained.size()) << "only what was gained";
            }
        }
    }
}

TEST_F(BoardTest, ALogIsReadOnlyAsFarBackAsTheBoardNeeds) {
    std::u16string history;
    for (int i = 2000; i >= 1; --i) {
        history += At(60 * 48 + i, FormatDecimal(i) + u",OLD,%s") + u"\n";
    }
    const std::u16string recent =
        Lines({At(1, u"2,A,%s"), At(2, u"1,A,%s"), At(60 * 30, u"reset,,%s")});
    Write("log.txt", recent + history);
    const Tile tile = Refresh();
    EXPECT_EQ(tile.good, 2);
    EXPECT_LT(cache_.unitsRead, (recent.size() + history.size()) / 4);
}

// The metrics count the lines a station's log gained while the board
// watched it, by kind, and keep counting through a time it could not be
// read, the lines it gained meanwhile once; the lines it had when the
// board started are not counted.
TEST_F(BoardTest, TheMetricsCountTheLinesGainedSinceTheStartByKind) {
    const std::u16string old = Lines({At(30, u"2,A,%s"), At(31, u"1,A,%s")});
    Write("log.txt", old);
    Refresh();
    const std::u16string gained = Lines(
        {At(1, u"Exit Apllication,,%s"), At(2, u"reset,,%s"), At(3, u"error2 double click,A,%s"),
         At(4, u"error1 barcode difference,B,%s"), At(5, u"4,A,%s"), At(6, u"3,A,%s")});
    Write("log.txt", gained + old);
    Refresh();
    fs::rename(folder_ / "log.txt", folder_ / "held");
    fs::create_directories(folder_ / "log.txt");
    ASSERT_EQ(Refresh().state, TileState::Unreadable);
    const std::u16string away = Lines({At(0.5, u"2,A,%s"), At(0.7, u"1,A,%s")});
    WriteFileBytes(folder_ / "held", Utf16LeBytes(away + gained + old));
    fs::remove(folder_ / "log.txt");
    fs::rename(folder_ / "held", folder_ / "log.txt");
    Tile tile = Refresh();
    tile = Refresh(); // nothing new: nothing counted again
    const std::string name = "s";
    const std::string metrics = MetricsText({{name, tile, cache_.gained}});
    for (const char* sample : {"quorvel_lines_total{station=\"s\",kind=\"good\"} 4\n",
                               "quorvel_lines_total{station=\"s\",kind=\"mismatch\"} 1\n",
                               "quorvel_lines_total{station=\"s\",kind=\"double_read\"} 1\n",
                               "quorvel_lines_total{station=\"s\",kind=\"reset\"} 1\n",
                               "quorvel_lines_total{station=\"s\",kind=\"exit\"} 1\n",
                               "quorvel_station_state{station=\"s\",state=\"running\"} 1\n",
                               "quorvel_station_state{station=\"s\",state=\"closed\"} 0\n",
                               "# TYPE quorvel_lines_total counter\n"}) {
        EXPECT_NE(metrics.find(sample), std::string::npos) << sample << " in\n" << metrics;
    }
}

// A station whose folder goes away keeps its tile, with its last figures
// marked old and since when it is away, and comes back by itself.
TEST_F(BoardTest, AStationWhoseFolderIsGoneKeepsItsTileUntilItIsBack) {
    for (const char* station : {"line-1", "line-2"}) {
        fs::create_directories(folder_ / "floor" / station);
        WriteFileBytes(folder_ / "floor" / station / "log.txt",
                       Utf16LeBytes(Lines({At(1, u"3,A,%s"), At(2, u"2,A,%s")})));
    }
    // Written once: each refresh waits for every read.
    FloorReader reader({folder_ / "floor"}, kIdle, FloorTimingFor(0));
    Messages messages;
    const auto told = [&messages] {
        std::ostringstream text;
        TellMessages(text, messages);
        return text.str();
    };
    const auto tileOf = [&reader](const std::string& name) {
        for (const FloorStation* station : reader.Stations()) {
            if (station->station.name == name) {
                return station->tile;
            }
        }
        return Tile{};
    };
    ASSERT_TRUE(reader.Read(kNow, {}, messages)) << told();
    ASSERT_EQ(tileOf("line-2").good, 3);

    fs::rename(folder_ / "floor" / "line-2", folder_ / "away");
    EXPECT_FALSE(reader.Read(kNow + 60, {}, messages));
    const Tile away = tileOf("line-2");
    EXPECT_EQ(reader.Stations().size(), 2U);
    EXPECT_EQ(away.state, TileState::Unreadable);
    EXPECT_TRUE(away.old);
    EXPECT_EQ(away.good, 3);
    EXPECT_NE(away.why.find("line-2: cannot be read"), std::string::npos) << away.why;
    EXPECT_EQ(away.awaySince, kNow + 60);
    EXPECT_TRUE(reader.Read(kNow + 120, {}, messages) == false);
    EXPECT_EQ(tileOf("line-2").awaySince, kNow + 60) << "away since it first went";

    fs::rename(folder_ / "away", folder_ / "floor" / "line-2");
    messages.clear();
    EXPECT_TRUE(reader.Read(kNow + 180, {}, messages)) << told();
    EXPECT_EQ(tileOf("line-2").state, TileState::Running);
    EXPECT_FALSE(tileOf("line-2").old);
}

} // namespace
