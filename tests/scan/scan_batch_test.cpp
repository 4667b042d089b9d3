#include "scan/scan_batch.h"

#include "base/text.h"
#include "eventlog/event_log.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct VerdictCase {
    const char16_t* scan;
    const char16_t* reference;
    std::int32_t goodCount;
    Verdict expected;
};

TEST(DecideVerdict, FollowsTheRulesInOrder) {
    const VerdictCase cases[] = {
        {u"4901234567894", u"", 0, Verdict::Accepted}, // first scan of a batch
        {u"", u"", 0, Verdict::Accepted},              // even an empty one
        {u"999", u"123", 0, Verdict::Accepted},        // goodCount 0 wins over the text
        {u"123", u"123", 1, Verdict::Accepted},
        {u"1231", u"123", 3, Verdict::DoubleRead},
        {u"123123", u"123", 3, Verdict::DoubleRead},
        {u"1234", u"123", 3, Verdict::Ignored},
        {u"9123", u"123", 3, Verdict::Ignored},
        {u"12", u"123", 3, Verdict::Mismatch},
        {u"", u"123", 3, Verdict::Mismatch},
        {u"124", u"123", 3, Verdict::Mismatch}, // same length, one unit differs
        {u"abc", u"ABC", 1, Verdict::Mismatch}, // case counts
        {u"", u"", 1, Verdict::Accepted},       // empty reference: empty scans match
        {u"1", u"", 1, Verdict::Ignored},       // and nothing else counts
        {u"12,3", u"12,3", 1, Verdict::Accepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "scan " << std::u16string_view(c.scan).size()
                     << " units, row of reference length "
                     << std::u16string_view(c.reference).size() << ", goodCount " << c.goodCount);
        EXPECT_EQ(DecideVerdict(c.scan, c.reference, c.goodCount), c.expected);
    }
}

TEST(DecideVerdict, ComparesScansBeyond255UnitsWhole) {
    const std::u16string reference(300, u'7');
    std::u16string differentAtTheEnd = reference;
    differentAtTheEnd.back() = u'8';
    EXPECT_EQ(DecideVerdict(reference, reference, 1), Verdict::Accepted);
    EXPECT_EQ(DecideVerdict(differentAtTheEnd, reference, 1), Verdict::Mismatch);
    EXPECT_EQ(DecideVerdict(reference + u"7", reference, 1), Verdict::DoubleRead);
    EXPECT_EQ(DecideVerdict(reference + u"1", reference, 1), Verdict::Ignored);
}

class EvaluateScanTest : public ExeFolderTest {
  protected:
    // Types `text` into the fake input field and lets the countdown expire.
    static void Scan(const std::u16string& text) {
        g_fake.scanField = text;
        EvaluateScan();
    }
    std::string Log() const { return ReadFileBytes(LogPath()); }
    std::string Line(const std::u16string& text) const {
        return Utf16LeBytes(text + u"," + kTimestamp + u"\n");
    }
    static std::vector<std::string> Operations() {
        std::vector<std::string> operations;
        for (const FakeCall& call : g_fake.calls) {
            operations.push_back(call.operation);
        }
        return operations;
    }

    static constexpr const char16_t* kTimestamp = u"2020/09/17 10:05:30";
};

TEST_F(EvaluateScanTest, FirstScanBecomesTheReferenceWithEffectsInOrder) {
    // Once the count shows, its line is on the disk.
    std::string logWhenCountShown;
    g_fake.onCall = [&](const FakeCall& call) {
        if (call.operation == "ShowGoodCount") {
            logWhenCountShown = Log();
        }
    };
    Scan(u"4901234567894");
    EXPECT_EQ(logWhenCountShown, Line(u"1,4901234567894"));

    const ScanState& s = g_scanState;
    EXPECT_EQ(s.reference, u"4901234567894");
    EXPECT_EQ(s.goodCount, 1);
    EXPECT_EQ(g_fake.reference, u"4901234567894");
    EXPECT_EQ(g_fake.goodCount, u"1");
    EXPECT_EQ(g_fake.scanField, u"");
    EXPECT_EQ(Log(), Line(u"1,4901234567894"));

    // Timer stopped first; sound before the displays; the field emptied,
    // then focused.
    const std::vector<std::string> order = {"StopScanTimer", "PlayVerdictSound", "ShowReference",
                                            "ShowGoodCount", "ClearScanField",   "FocusScanField"};
    EXPECT_EQ(Operations(), order);
    EXPECT_EQ(g_fake.calls[1].text, u"Accepted");
    EXPECT_EQ(g_fake.calls[2].text, u"4901234567894");
    EXPECT_EQ(g_fake.calls[3].text, u"1");
}

TEST_F(EvaluateScanTest, BatchOfVerdictsCountsShowsAndLogsNewestFirst) {
    Scan(u"123");
    Scan(u"123");
    Scan(u"124");
    Scan(u"1231");
    Scan(u"1234"); // ignored
    Scan(u"1,3");

    const ScanState& s = g_scanState;
    EXPECT_EQ(s.goodCount, 2);
    EXPECT_EQ(s.errorCount, 3);
    EXPECT_EQ(g_fake.goodCount, u"2");
    EXPECT_EQ(g_fake.errorCount, u"3");
    EXPECT_EQ(g_fake.reference, u"123");
    EXPECT_EQ(Log(), Line(u"error3 barcode difference,1,3") + Line(u"error2 double click,1231") +
                         Line(u"error1 barcode difference,124") + Line(u"2,123") + Line(u"1,123"));
}

TEST_F(EvaluateScanTest, ErrorVerdictsPlayTheErrorSoundAndIgnoredPlaysNone) {
    Scan(u"123");
    g_fake.calls.clear();
    Scan(u"9123");
    for (const auto& call : g_fake.calls) {
        EXPECT_NE(call.operation, "PlayVerdictSound");
    }
    for (const auto& [scan, verdict] :
         {std::pair{u"12", u"Mismatch"}, std::pair{u"1231", u"DoubleRead"}}) {
        g_fake.calls.clear();
        Scan(scan);
        const auto sound =
            std::find_if(g_fake.calls.begin(), g_fake.calls.end(),
                         [](const FakeCall& c) { return c.operation == "PlayVerdictSound"; });
        ASSERT_NE(sound, g_fake.calls.end());
        EXPECT_EQ(sound->text, verdict);
    }
}

TEST_F(EvaluateScanTest, EmptyFirstScanIsTheReferenceUntilReset) {
    Scan(u"");
    EXPECT_EQ(g_scanState.goodCount, 1);
    EXPECT_EQ(g_fake.goodCount, u"1");
    Scan(u"4901234567894");
    Scan(u"");
    EXPECT_EQ(g_scanState.goodCount, 2);
    EXPECT_EQ(g_scanState.errorCount, 0);
    EXPECT_EQ(Log(), Line(u"2,") + Line(u"1,"));
}

TEST_F(EvaluateScanTest, IgnoredScanWithNoLogCreatesNone) {
    g_scanState.goodCount = 1;
    g_scanState.reference = u"123";
    Scan(u"1234");
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_EQ(g_fake.scanField, u"");
}

TEST_F(EvaluateScanTest, LongScanIsLoggedWhole) {
    const std::u16string longScan(1000, u'5');
    Scan(longScan);
    EXPECT_EQ(g_scanState.reference, longScan);
    EXPECT_EQ(Log(), Line(u"1," + longScan));
}

TEST_F(EvaluateScanTest, ScansOfAnyContentAreLoggedAsTheyAre) {
    // Unpaired surrogates, control characters and commas, up to 100,000 units.
    std::u16string odd = u"A,\t\x01";
    odd += char16_t(0xD800);
    odd += u"1";
    odd += char16_t(0xDFFF);
    std::u16string huge;
    while (huge.size() < 100'000) {
        huge += odd;
    }
    huge.resize(100'000);
    const std::pair<const char*, std::u16string> rows[] = {{"odd units", odd},
                                                           {"100,000 units", huge}};
    const std::u16string exe = *g_fake.executablePath;
    for (const auto& [name, scan] : rows) {
        SCOPED_TRACE(name);
        ResetFakeWorld(exe);
        std::filesystem::remove(LogPath());
        Scan(scan);
        Scan(scan + scan.substr(0, 1)); // read twice without a pause
        EXPECT_EQ(g_scanState.reference, scan);
        EXPECT_EQ(Log(),
                  Line(u"error1 double click," + scan + scan.substr(0, 1)) + Line(u"1," + scan));
    }
}

TEST_F(EvaluateScanTest, WithoutALogTheScanIsDroppedAndTheFieldEmptied) {
    g_fake.executablePath.reset();
    UseLogFiles(StationLogFiles()); // the log's place cannot be made at the start
    Scan(u"123");
    EXPECT_EQ(g_scanState.goodCount, 0);
    EXPECT_EQ(g_fake.scanField, u"");
    EXPECT_EQ(Operations(),
              (std::vector<std::string>{"StopScanTimer", "ClearScanField", "FocusScanField"}));
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(EvaluateScanTest, ResetStartsANewBatchAndLogsIt) {
    Scan(u"123");
    Scan(u"124");
    g_fake.calls.clear();
    ResetBatch();
    EXPECT_EQ(Operations(),
              (std::vector<std::string>{"ClearScanField", "ShowReference", "ShowGoodCount",
                                        "ShowErrorCount", "FocusScanField"}));
    ResetBatch();

    const ScanState& s = g_scanState;
    EXPECT_EQ(s.goodCount, 0);
    EXPECT_EQ(s.errorCount, 0);
    EXPECT_TRUE(s.reference.empty());
    EXPECT_EQ(g_fake.reference, u"");
    EXPECT_EQ(g_fake.goodCount, u"0");
    EXPECT_EQ(g_fake.errorCount, u"0");
    EXPECT_EQ(Log(), Line(u"reset,") + Line(u"reset,") + Line(u"error1 barcode difference,124") +
                         Line(u"1,123"));

    Scan(u"999");
    EXPECT_EQ(s.reference, u"999");
    EXPECT_EQ(g_fake.goodCount, u"1");
}

} // namespace
