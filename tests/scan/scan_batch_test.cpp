#include "scan/scan_batch.h"

#include "base/text.h"
#include "eventlog/event_log.h"
#include "resources/resource.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    void Scan(const std::u16string& text) {
        g_fake.texts[Input()] = text;
        EvaluateScan(kMainWindow);
    }
    static WindowHandle Input() { return g_mainWindow.valueFields.inputEdit; }
    std::string Log() const { return ReadFileBytes(LogPath()); }
    std::string Line(const std::u16string& text) const {
        return Utf16LeBytes(text + u"," + kTimestamp + u"\n");
    }

    static constexpr const char16_t* kTimestamp = u"2020/09/17 10:05:30";
    const WindowHandle kMainWindow = FakeHandle(1);
};

TEST_F(EvaluateScanTest, FirstScanBecomesTheReferenceWithEffectsInOrder) {
    // Once the count shows, its line is on the disk.
    std::string logWhenCountShown;
    g_fake.onSetText = [&](WindowHandle control) {
        if (control == g_mainWindow.valueFields.countValue) {
            logWhenCountShown = Log();
        }
    };
    Scan(u"4901234567894");
    EXPECT_EQ(logWhenCountShown, Line(u"1,4901234567894"));

    const MainWindowState& s = g_mainWindow;
    EXPECT_EQ(s.reference, u"4901234567894");
    EXPECT_EQ(s.goodCount, 1);
    EXPECT_EQ(g_fake.texts[s.valueFields.referenceValue], u"4901234567894");
    EXPECT_EQ(g_fake.texts[s.valueFields.countValue], u"1");
    EXPECT_EQ(g_fake.texts[Input()], u"");
    EXPECT_EQ(Log(), Line(u"1,4901234567894"));

    // Timer stopped first; sound before the displays; the field emptied with
    // notifications suppressed; then the focus.
    const std::vector<std::string> order = {"StopTimer", "Sound",   "SetText",
                                            "SetText",   "SetText", "Focus"};
    ASSERT_EQ(g_fake.calls.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(g_fake.calls[i].operation, order[i]) << "call " << i;
    }
    EXPECT_EQ(g_fake.calls[0].window, kMainWindow);
    EXPECT_EQ(g_fake.calls[1].text, u"1000");
    EXPECT_EQ(g_fake.calls[2].window, s.valueFields.referenceValue);
    EXPECT_EQ(g_fake.calls[3].window, s.valueFields.countValue);
    EXPECT_EQ(g_fake.calls[4].window, Input());
    EXPECT_TRUE(g_fake.calls[4].suppressed);
    EXPECT_FALSE(s.suppressEditNotify);
    EXPECT_EQ(g_fake.calls[5].window, Input());
}

TEST_F(EvaluateScanTest, BatchOfVerdictsCountsShowsAndLogsNewestFirst) {
    Scan(u"123");
    Scan(u"123");
    Scan(u"124");
    Scan(u"1231");
    Scan(u"1234"); // ignored
    Scan(u"1,3");

    const MainWindowState& s = g_mainWindow;
    EXPECT_EQ(s.goodCount, 2);
    EXPECT_EQ(s.errorCount, 3);
    EXPECT_EQ(g_fake.texts[s.valueFields.countValue], u"2");
    EXPECT_EQ(g_fake.texts[s.valueFields.errorValue], u"3");
    EXPECT_EQ(g_fake.texts[s.valueFields.referenceValue], u"123");
    EXPECT_EQ(Log(), Line(u"error3 barcode difference,1,3") + Line(u"error2 double click,1231") +
                         Line(u"error1 barcode difference,124") + Line(u"2,123") + Line(u"1,123"));
}

TEST_F(EvaluateScanTest, ErrorVerdictsPlayTheErrorSoundAndIgnoredPlaysNone) {
    Scan(u"123");
    g_fake.calls.clear();
    Scan(u"9123");
    for (const auto& call : g_fake.calls) {
        EXPECT_NE(call.operation, "Sound");
    }
    Scan(u"12");
    const auto sound = std::find_if(g_fake.calls.begin(), g_fake.calls.end(),
                                    [](const FakeCall& c) { return c.operation == "Sound"; });
    ASSERT_NE(sound, g_fake.calls.end());
    EXPECT_EQ(sound->text, FormatDecimal(IDW_ERROR_SOUND));
}

TEST_F(EvaluateScanTest, EmptyFirstScanIsTheReferenceUntilReset) {
    Scan(u"");
    EXPECT_EQ(g_mainWindow.goodCount, 1);
    EXPECT_EQ(g_fake.texts[g_mainWindow.valueFields.countValue], u"1");
    Scan(u"4901234567894");
    Scan(u"");
    EXPECT_EQ(g_mainWindow.goodCount, 2);
    EXPECT_EQ(g_mainWindow.errorCount, 0);
    EXPECT_EQ(Log(), Line(u"2,") + Line(u"1,"));
}

TEST_F(EvaluateScanTest, IgnoredScanWithNoLogCreatesNone) {
    g_mainWindow.goodCount = 1;
    g_mainWindow.reference = u"123";
    Scan(u"1234");
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_EQ(g_fake.texts[Input()], u"");
}

TEST_F(EvaluateScanTest, LongScanIsLoggedWhole) {
    const std::u16string longScan(1000, u'5');
    Scan(longScan);
    EXPECT_EQ(g_mainWindow.reference, longScan);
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
        EXPECT_EQ(g_mainWindow.reference, scan);
        EXPECT_EQ(Log(),
                  Line(u"error1 double click," + scan + scan.substr(0, 1)) + Line(u"1," + scan));
    }
}

TEST_F(EvaluateScanTest, WithoutALogTheScanIsDroppedAndTheFieldEmptied) {
    g_fake.executablePath.reset();
    UseLogFiles(StationLogFiles()); // the log's place cannot be made at the start
    Scan(u"123");
    EXPECT_EQ(g_mainWindow.goodCount, 0);
    EXPECT_EQ(g_fake.texts[Input()], u"");
    EXPECT_EQ(g_fake.calls.back().operation, "Focus");
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(EvaluateScanTest, ResetStartsANewBatchAndLogsIt) {
    Scan(u"123");
    Scan(u"124");
    ResetBatch();
    ResetBatch();

    const MainWindowState& s = g_mainWindow;
    EXPECT_EQ(s.goodCount, 0);
    EXPECT_EQ(s.errorCount, 0);
    EXPECT_TRUE(s.reference.empty());
    EXPECT_EQ(g_fake.texts[s.valueFields.referenceValue], u"");
    EXPECT_EQ(g_fake.texts[s.valueFields.countValue], u"0");
    EXPECT_EQ(g_fake.texts[s.valueFields.errorValue], u"0");
    for (const auto& call : g_fake.calls) {
        if (call.operation == "SetText" && call.window == Input()) {
            EXPECT_TRUE(call.suppressed);
        }
    }
    EXPECT_EQ(g_fake.calls.back().operation, "Focus");
    EXPECT_EQ(Log(), Line(u"reset,") + Line(u"reset,") + Line(u"error1 barcode difference,124") +
                         Line(u"1,123"));

    Scan(u"999");
    EXPECT_EQ(s.reference, u"999");
    EXPECT_EQ(g_fake.texts[s.valueFields.countValue], u"1");
}

} // namespace
