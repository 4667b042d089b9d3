// The history store over one station's files as they change: each change
// a station's files go through is taken by reading only what it gained, or
// the station is taken again whole where its files are no longer what the
// store took; and whatever was read, the store hands the questions the
// same batches and lines as a read of the files does now.
#include "history/floor_update.h"
#include "history/history_source.h"
#include "history/line_events.h"
#include "history/sqlite_store.h"
#include "history/station_update.h"

#include "base/utf16.h"
#include "eventlog/contract/log_time.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What a read hands on, written out: every line with its batch, every
// batch and stretch told, in order, and what the read says of the station.
std::string Handed(StationSource& source, const Station& station) {
    std::ostringstream out;
    const BatchOutput told{
        .batch =
            [&](const Batch& batch) {
                out << "batch " << batch.number << " " << batch.serial << " "
                    << Utf16ToUtf8(batch.reference) << " " << batch.good << "/" << batch.mismatch
                    << "/" << batch.doubleRead << " " << Utf16ToUtf8(batch.started.text) << " "
                    << Utf16ToUtf8(batch.ended.text) << " " << BatchEndName(batch.endedBy) << " @"
                    << batch.referenceAt.file << ":" << batch.referenceAt.line << "\n";
            },
        .shared =
            [&](const SharedStretch& stretch) {
                out << "shared " << stretch.firstSerial << "-" << stretch.lastSerial << " "
                    << stretch.lines << " @" << stretch.at.file << ":" << stretch.at.line << "\n";
            },
    };
    std::vector<std::pair<std::uint64_t, std::string>> lines;
    const LineSink sink = [&](const LineRead& line, LineAt, const TakenInto& batch) {
        if (line.kind == LogLineKind::Unreadable) {
            return; // they count in no answer, and no store keeps them
        }
        std::ostringstream text;
        text << "line " << static_cast<int>(line.kind) << " " << batch.serial << " "
             << Utf16ToUtf8(batch.reference) << " " << Utf16ToUtf8(line.scan) << " "
             << Utf16ToUtf8(line.stamp);
        lines.emplace_back(batch.serial, text.str());
    };
    const StationRead read = source.Read(station, told, sink, StationAsk{}, KeptOutput{});
    // Lines come before their batch is told, but a store may hand them on
    // earlier, and a batch's together: only their order within a batch counts.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [serial, line] : lines) {
        out << line << "\n";
    }
    const StationTotals& t = read.totals;
    out << "totals " << t.batches << " " << t.good << " " << t.mismatch << " " << t.doubleRead
        << " " << t.restarts << " " << t.unreadable << " " << t.sharedLines << " "
        << t.sharedStretches << "\n";
    for (const StationFile& file : read.files) {
        out << "file " << file.name << " " << file.lines << "\n";
    }
    for (const auto& [at, text] : read.messages.unreadable) {
        out << "unreadable " << at.file << ":" << at.line << " " << text << "\n";
    }
    out << "odd " << read.messages.oddByte << " surrogates " << read.messages.surrogates.size()
        << " shared " << read.messages.shared.size() << "\n";
    return out.str();
}

class HistoryTest : public ScratchFolderTest {
  public: // the table of changes below changes the station's files
    using ScratchFolderTest::folder_;

    void SetUp() override {
        ScratchFolderTest::SetUp();
        station_ = StationAt("s", "floor", folder_ / "s" / "log.txt");
        opened_ = OpenSqliteStore(folder_ / "history.sqlite");
        ASSERT_TRUE(opened_.store) << opened_.message;
    }

    // A line `minutes` after a fixed start.
    static std::u16string At(int minutes, const std::u16string& head) {
        return head + u"," + SecondsStamp(*StampSeconds(u"2024/03/10 08:00:00") + minutes * 60);
    }
    void Write(const std::string& name, const std::vector<std::u16string>& lines,
               const std::string& tail = {}) {
        std::u16string text;
        for (const auto& line : lines) {
            text += line + u"\n";
        }
        fs::create_directories(folder_ / "s");
        WriteFileBytes(folder_ / "s" / name, Utf16LeBytes(text) + tail);
    }
    void Remove(const std::string& name) { fs::remove(folder_ / "s" / name); }
    // The station as the floor's search finds it now.
    Station Found() {
        std::vector<Station> found;
        Messages messages;
        FindStations(folder_, found, messages);
        return found.empty() ? station_ : found.front();
    }
    // The store brought up to date: how the station was taken; and the
    // store hands on what a read of the files does.
    StationUpdated Update() {
        HistoryStore& store = *opened_.store;
        EXPECT_TRUE(store.BeginUpdate());
        const Station station = Found();
        const StationUpdated updated = UpdateStation(store, station);
        EXPECT_TRUE(store.CommitUpdate()) << store.Error();
        HistorySource kept(store);
        FileSource files;
        EXPECT_EQ(Handed(kept, station), Handed(files, station));
        return updated;
    }

    Station station_;
    OpenedStore opened_;
};

const std::vector<std::u16string> kLog = {u"Exit Apllication,," +
                                              SecondsStamp(*StampSeconds(u"2024/03/10 08:10:00")),
                                          u"error1 barcode difference,B,2024/03/10 08:05:00",
                                          u"2,A,2024/03/10 08:02:00", u"1,A,2024/03/10 08:01:00"};

// Each change a station's files go through, in turn, on one store: what it
// takes, read by what it gained or whole.
TEST_F(HistoryTest, EachChangeOfTheFilesIsTakenByWhatItGainedOrWhole) {
    struct Change {
        const char* name;
        std::function<void(HistoryTest&)> make;
        StationUpdated taken;
    };
    const Change changes[] = {
        {"the first read", [](HistoryTest& t) { t.Write("log.txt", kLog); }, StationUpdated::Whole},
        {"nothing changed", [](HistoryTest&) {}, StationUpdated::Gained},
        {"lines appended beside the log",
         [](HistoryTest& t) {
             t.Write("log.txt.pending", {At(20, u"1,C"), At(21, u"2,C")});
         },
         StationUpdated::Gained},
        {"a fold: the waiting lines put into the log, newest first",
         [](HistoryTest& t) {
             t.Remove("log.txt.pending");
             std::vector<std::u16string> log = {At(21, u"2,C"), At(20, u"1,C")};
             log.insert(log.end(), kLog.begin(), kLog.end());
             t.Write("log.txt", log);
         },
         StationUpdated::Gained},
        {"log.txt archived, and a new one begun",
         [](HistoryTest& t) {
             fs::rename(t.folder_ / "s" / "log.txt", t.folder_ / "s" / "log-20240310-090000.txt");
             t.Write("log.txt", {At(70, u"reset,"), At(65, u"3,C")});
         },
         StationUpdated::Gained},
        {"a waiting line cut short",
         [](HistoryTest& t) {
             t.Write("log.txt.pending", {At(71, u"1,D")}, std::string("\x31\x00\x2C\x00", 4));
         },
         StationUpdated::Gained},
        {"the line completed",
         [](HistoryTest& t) {
             t.Write("log.txt.pending", {At(71, u"1,D"), At(72, u"2,D")});
         },
         StationUpdated::Gained},
        {"the clock set back",
         [](HistoryTest& t) {
             t.Write("log.txt.pending", {At(71, u"1,D"), At(72, u"2,D"), At(-600, u"3,D")});
         },
         StationUpdated::Gained},
        {"a second window on the log",
         [](HistoryTest& t) {
             t.Write("log.txt.pending", {At(71, u"1,D"), At(72, u"2,D"), At(-600, u"3,D"),
                                         At(73, u"1,E"), At(74, u"4,D"), At(75, u"2,E")});
         },
         StationUpdated::Gained},
        {"a log replaced by an older copy",
         [](HistoryTest& t) { t.Write("log.txt", {At(65, u"3,C")}); }, StationUpdated::Whole},
        {"an archive deleted by hand", [](HistoryTest& t) { t.Remove("log-20240310-090000.txt"); },
         StationUpdated::Whole},
        {"a line no window wrote, and a file ending in half a character",
         [](HistoryTest& t) {
             t.Write("log.txt", {At(80, u"2,C"), u"garbage", At(65, u"3,C")}, "x");
         },
         StationUpdated::Whole},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.make(*this);
        EXPECT_EQ(Update(), change.taken);
    }
}

// A station moved to another folder is another station: taken whole under
// its new name; the old one's record is no answer's any more.
TEST_F(HistoryTest, AStationsFolderRenamedIsTakenWholeUnderItsNewName) {
    Write("log.txt", kLog);
    EXPECT_EQ(Update(), StationUpdated::Whole);
    fs::rename(folder_ / "s", folder_ / "t");
    EXPECT_EQ(Update(), StationUpdated::Whole);
}

// The line events read back as they were written, times of every form.
TEST(LineEvents, ReadBackAsWritten) {
    const std::u16string stamps[] = {u"2024/03/10 08:00:00", u"2023/02/29 10:00:00", u"(null)",
                                     u"2024/03/09 23:59:59", u"x"};
    LineEventWriter writer;
    std::vector<std::string> written;
    std::uint64_t serial = 1;
    for (int i = 0; i < 40; ++i) {
        const std::u16string& stamp = stamps[static_cast<std::size_t>(i) % std::size(stamps)];
        const std::u16string scan = i % 7 == 0 ? u"" : (i % 3 == 0 ? u"\xD800x" : u"A");
        const std::u16string text = u"1," + scan + u"," + stamp;
        LineRead line = ReadLine(text);
        line.kind = i % 5 == 4 ? LogLineKind::Mismatch : LogLineKind::Accepted;
        serial += i % 9 == 0 ? 1 : 0;
        const std::u16string reference = i % 4 == 0 ? u"" : u"A";
        writer.Add(line, {serial, reference});
        written.push_back(std::to_string(serial) + " " + Utf16ToUtf8(reference) + " " +
                          Utf16ToUtf8(line.scan) + " " + Utf16ToUtf8(line.stamp) + " " +
                          std::to_string(line.seconds.value_or(-1)) + " " +
                          std::to_string(line.exists));
    }
    const LineEventWriter::Chunk chunk = writer.Take();
    std::vector<std::string> read;
    EXPECT_TRUE(ReadLineEvents(chunk.events, [&](const LineRead& line, const TakenInto& batch) {
        read.push_back(std::to_string(batch.serial) + " " + Utf16ToUtf8(batch.reference) + " " +
                       Utf16ToUtf8(line.scan) + " " + Utf16ToUtf8(line.stamp) + " " +
                       std::to_string(line.seconds.value_or(-1)) + " " +
                       std::to_string(line.exists));
    }));
    EXPECT_EQ(read, written);
}

} // namespace
