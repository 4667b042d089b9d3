#include "settings/scan_interval.h"

#include "common/app_state.h"
#include "tests/support/fake_platform.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(NormalizeScanInterval, KeepsTheRangeAndReplacesTheRestWithTheDefault) {
    const std::pair<std::uint32_t, std::uint32_t> rows[] = {
        {100, 100},
        {10000, 10000},
        {800, 800},
        {1500, 1500},
        {99, 800},
        {10001, 800},
        {0, 800},
        {50, 800},
        {20000, 800},
        {static_cast<std::uint32_t>(-5), 800},
        {std::numeric_limits<std::uint32_t>::max(), 800},
    };
    for (const auto& [stored, expected] : rows) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(NormalizeScanInterval(stored), expected);
    }
}

TEST(ParseIntervalText, ReadsLikeABase10SignedInteger) {
    const std::pair<const char16_t*, std::int32_t> rows[] = {
        {u"1500", 1500},
        {u"0001500", 1500},
        {u"", 0},
        {u"  42", 42},
        {u"-5", -5},
        {u"+7", 7},
        {u"12abc", 12},
        {u"abc", 0},
        {u"99999999999999999999", 2147483647},
        {u"-99999999999", -2147483647 - 1},
    };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(::testing::Message() << "expected " << expected);
        EXPECT_EQ(ParseIntervalText(text), expected);
    }
}

class ScanIntervalFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetFakeWorld(u"C:\\Line 3\\Quorvel.exe"); }
    const std::u16string kIni = u"C:\\Line 3\\setting.ini";
};

TEST_F(ScanIntervalFileTest, LoadAppliesTheRangeRuleToTheStoredValue) {
    const std::pair<const char16_t*, std::uint32_t> rows[] = {
        {u"100", 100}, {u"10000", 10000}, {u"99", 800}, {u"10001", 800}, {u"-5", 800}, {u"0", 800}};
    for (const auto& [stored, expected] : rows) {
        SCOPED_TRACE(::testing::Message() << "expected " << expected);
        g_fake.ini[kIni][u"setting/interval"] = stored;
        g_scanState.scanIntervalMs = 1;
        LoadScanInterval();
        EXPECT_EQ(g_scanState.scanIntervalMs, expected);
    }
}

TEST_F(ScanIntervalFileTest, MissingFileGivesTheDefaultAndSaveWritesTheValue) {
    g_scanState.scanIntervalMs = 1;
    LoadScanInterval();
    EXPECT_EQ(g_scanState.scanIntervalMs, 800u);
    g_scanState.scanIntervalMs = 1500;
    SaveScanInterval();
    EXPECT_EQ((g_fake.ini[kIni][u"setting/interval"]), u"1500");
}

TEST_F(ScanIntervalFileTest, WithoutAPathTheIntervalKeepsASafeValue) {
    g_fake.executablePath.reset();
    LoadScanInterval();
    EXPECT_EQ(g_scanState.scanIntervalMs, 800u);
    SaveScanInterval();
    EXPECT_TRUE(g_fake.ini.empty());
}

} // namespace
