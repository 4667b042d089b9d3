// Keys that waited in the queue, split into scans by their own times. A
// small model of the input field stands in for the window: it refuses
// characters beyond its width, and the countdown never ends a scan here,
// because a busy thread sees the keys only after they have all arrived.
#include "scan/scan_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kInterval = 800;

struct Key {
    std::string text; // one character, or a whole paste
    std::uint32_t time;
};

struct Scan {
    std::string text;
    std::uint32_t endTime;
    bool operator==(const Scan&) const = default;
};

// Feeds a backlog of keys through the splitter and the model field; the
// text left at the end is the last scan, ended by its countdown.
std::vector<Scan> SplitBacklog(const std::vector<Key>& keys, std::size_t fieldWidth) {
    ScanKeyTimes times;
    std::string field;
    std::vector<Scan> scans;
    for (const Key& key : keys) {
        if (KeyEndsWaitingScan(times, key.time, kInterval)) {
            scans.push_back({field, ScanEndTime(times, kInterval)});
            NoteScanEvaluated(times);
            field.clear();
        }
        const std::size_t room = fieldWidth - std::min(fieldWidth, field.size());
        if (room > 0) { // a refused character changes nothing
            field += key.text.substr(0, room);
            NoteFieldChanged(times, key.time);
        }
    }
    if (times.scanOpen) {
        scans.push_back({field, ScanEndTime(times, kInterval)});
    }
    return scans;
}

std::vector<Key> Typed(const std::string& code, std::uint32_t start, std::uint32_t step = 8) {
    std::vector<Key> keys;
    for (std::size_t i = 0; i < code.size(); ++i) {
        keys.push_back({code.substr(i, 1), start + static_cast<std::uint32_t>(i) * step});
    }
    return keys;
}

std::vector<Key> Join(std::vector<std::vector<Key>> parts) {
    std::vector<Key> all;
    for (auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(ScanSplitter, SplitsABacklogWhereTheKeysPausedForTheInterval) {
    constexpr std::size_t kWide = 100;
    struct Row {
        const char* name;
        std::vector<Key> keys;
        std::size_t width;
        std::vector<Scan> expected;
    };
    const Row rows[] = {
        {"one scan", Typed("4901", 1000), kWide, {{"4901", 1024 + kInterval}}},
        // The gap is measured from the last change to the next key.
        {"gap just under the interval: one joined scan",
         Join({Typed("123", 0), Typed("123", 16 + kInterval - 1)}),
         kWide,
         {{"123123", 16 + kInterval - 1 + 16 + kInterval}}},
        {"gap of exactly the interval: two scans",
         Join({Typed("123", 0), Typed("123", 16 + kInterval)}),
         kWide,
         {{"123", 16 + kInterval}, {"123", 16 + kInterval + 16 + kInterval}}},
        {"gap over the interval: two scans",
         Join({Typed("123", 0), Typed("124", 1200)}),
         kWide,
         {{"123", 16 + kInterval}, {"124", 1216 + kInterval}}},
        {"a backlog of three scans 1.2 s apart",
         Join({Typed("4901", 0), Typed("4901", 1200), Typed("4902", 2400)}),
         kWide,
         {{"4901", 24 + kInterval}, {"4901", 1224 + kInterval}, {"4902", 2424 + kInterval}}},
        {"a paste is one key",
         {{"4901,234", 500}, {"5", 2000}},
         kWide,
         {{"4901,234", 500 + kInterval}, {"5", 2000 + kInterval}}},
        // The width limit applies to each scan, not to the scans joined.
        {"characters refused by the width limit",
         Join({Typed("1234567", 0), Typed("1234567", 1200)}),
         5,
         {{"12345", 32 + kInterval}, {"12345", 1232 + kInterval}}},
        // A refused key changes nothing, so the gap is counted from the last
        // accepted character.
        {"a refused key does not restart the pause",
         {{"1", 0}, {"2", 10}, {"3", 10 + kInterval - 5}, {"4", 10 + kInterval}},
         2,
         {{"12", 10 + kInterval}, {"4", 10 + 2 * kInterval}}},
        {"times that wrap around",
         Join({Typed("77", 0xFFFFFF00u), Typed("78", 0xFFFFFF00u + 1200)}),
         kWide,
         {{"77", 0xFFFFFF08u + kInterval}, {"78", 0xFFFFFF00u + 1208 + kInterval}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SplitBacklog(row.keys, row.width), row.expected);
    }
}

TEST(ScanSplitter, LiveTypingIsLeftToTheCountdown) {
    ScanKeyTimes times;
    NoteFieldChanged(times, 1000);
    // The countdown ended the scan; the next key, however late, starts anew.
    NoteScanEvaluated(times);
    EXPECT_FALSE(KeyEndsWaitingScan(times, 5000, kInterval));
    // A key stamped before a change that came another way (pasted text, a
    // program setting the field) ends nothing.
    NoteFieldChanged(times, 6000);
    EXPECT_FALSE(KeyEndsWaitingScan(times, 5990, kInterval));
    EXPECT_TRUE(KeyEndsWaitingScan(times, 6000 + kInterval, kInterval));
}

} // namespace
