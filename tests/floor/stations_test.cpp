// Finding a floor's stations again and again, as the board does.
#include "floor/stations.h"

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class StationsTest : public ScratchFolderTest {};

// A floor searched again and again, as the board does, with the folders it
// listed kept and its own listing taken as before while it looks the same:
// whatever changed, it finds what a first search finds, also when every
// folder had settled before and after the change.
TEST_F(StationsTest, AFloorSearchedAgainFindsWhatChanged) {
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> change;
        bool sameParts; // no subfolder of the floor came or went
    };
    const auto touch = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        WriteFileBytes(file, Utf16LeBytes(u"1,A,2024/03/10 12:00:00\n"));
    };
    const Row rows[] = {
        {"nothing", [](const fs::path&) {}, true},
        {"a new station", [&](const fs::path& floor) { touch(floor / "line-3" / "log.txt"); },
         false},
        {"a station gone", [](const fs::path& floor) { fs::remove_all(floor / "line-2"); }, false},
        {"a station renamed",
         [](const fs::path& floor) { fs::rename(floor / "line-2", floor / "line-9"); }, false},
        {"an archive",
         [&](const fs::path& floor) { touch(floor / "line-1" / "log-20240310-120000.txt"); }, true},
        {"a station deeper down",
         [&](const fs::path& floor) { touch(floor / "hall" / "line-4" / "log.txt"); }, true},
    };
    const auto names = [](const std::vector<Station>& stations) {
        std::vector<std::string> found;
        for (const Station& station : stations) {
            found.push_back(station.name + ":" + std::to_string(station.archives.size()));
        }
        return found;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path floor = folder_ / "floor";
        fs::remove_all(floor);
        touch(floor / "line-1" / "log.txt");
        touch(floor / "line-2" / "log.txt");
        fs::create_directories(floor / "hall");
        // What was changed since `ago` is set back to it; the rest keeps its time.
        const auto settle = [&floor](std::chrono::minutes ago) {
            const auto age = [ago](const fs::path& path) {
                if (fs::last_write_time(path) > fs::file_time_type::clock::now() - ago) {
                    AgeFile(path, ago);
                }
            };
            for (const auto& entry : fs::recursive_directory_iterator(floor)) {
                age(entry.path());
            }
            age(floor);
        };
        settle(std::chrono::minutes(60));
        FolderListings listings;
        Messages err;
        std::vector<Station> first;
        ASSERT_TRUE(FindStations(floor, first, err, &listings));
        FloorParts parts;
        ASSERT_EQ(ListFloor(floor, std::nullopt, parts, err), FloorListing::Listed);
        ASSERT_TRUE(parts.settledLook);
        row.change(floor);
        // Changed long enough ago that the times alone tell it.
        settle(std::chrono::minutes(30));
        std::vector<Station> again, fresh;
        ASSERT_TRUE(FindStations(floor, again, err, &listings));
        ASSERT_TRUE(FindStations(floor, fresh, err));
        EXPECT_EQ(names(again), names(fresh));
        FloorParts partsAgain = parts, partsFresh;
        const FloorListing listing = ListFloor(floor, parts.settledLook, partsAgain, err);
        ASSERT_EQ(ListFloor(floor, std::nullopt, partsFresh, err), FloorListing::Listed);
        EXPECT_EQ(listing, row.sameParts ? FloorListing::AsBefore : FloorListing::Listed);
        EXPECT_EQ(partsAgain, partsFresh);
    }
}

// A number given to tell two stations apart is never a name found, nor one
// given before: three "x" beside an "x~2" are x, x~3, x~4 (the second
// skips the "x~2" found; the third must not take the "x~3" it was given).
TEST(UniqueStationNames, NumbersNeverMeetANameFoundOrGiven) {
    const struct {
        std::vector<FoundName> found;
        std::vector<std::string> expected;
    } cases[] = {
        {{{"x", "a"}, {"x", "a"}, {"x", "a"}}, {"x", "x~2", "x~3"}},
        {{{"x", "a"}, {"x", "a"}, {"x", "a"}, {"x~2", "a"}}, {"x", "x~3", "x~4", "x~2"}},
        {{{"x", "a"}, {"x", "b"}, {"a/x", "c"}}, {"a/x", "b/x", "a/x~2"}},
    };
    for (const auto& [found, expected] : cases) {
        const std::vector<std::string> names = UniqueStationNames(found);
        EXPECT_EQ(expected, names);
        EXPECT_EQ(names.size(), std::set<std::string>(names.begin(), names.end()).size());
    }
}

} // namespace
