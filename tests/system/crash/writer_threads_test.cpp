// Power cuts while the writer's worker and the window's thread write at
// once, as in the program: the window's thread (the test's) hands lines to
// the real writer, whose worker flushes and folds them, on the file system in
// memory, and every change either thread makes is cut (cut_explorer.h).
//
// The two threads take turns one whole file call at a time. Each line comes
// at the worst moment the worker leaves for it: just after the worker forced
// the waiting lines to the disk (a line written then is not covered), and
// just after it let go of the lines it captured for a fold (a line written
// then goes to a new waiting file while the captured one is being folded).
#include "eventlog/event_log.h"
#include "eventlog/writer/log_writer.h"
#include "tests/system/crash/cut_explorer.h"
#include "base/utf16.h"
#include "tests/support/fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Made at their first use: the station's files are named in another unit.
bool Names(const std::string& path, const std::u16string& file) {
    return path == Utf16ToUtf8(file);
}

// A turn waits for the other thread at most this many times as long as the
// first line took to hand over, its cuts included: long enough for any
// line, and a turn that cannot be served (the other thread waits for this
// one) ends.
constexpr int kTurnsPerFirstLine = 1000;

// The window's thread and the worker, in turns.
class Turns {
  public:
    // A log of `seeded` lines on the disk, and `lines` more to come.
    Turns(CutExplorer& explorer, MemoryFiles& files, long seeded, long lines)
        : explorer_(explorer), files_(files), next_(seeded + 1), last_(seeded + lines) {
        LoadFlushedContents(files, SeededLog(seeded, promises_));
    }

    // After each change: the cuts, then whether the window's next line is
    // due. Runs with the file system held.
    void AfterChange() {
        const bool worker = std::this_thread::get_id() != window_;
        explorer_.CutEverywhere(files_, promises_, 0,
                                (worker ? "the worker, " : "the window's thread, ") +
                                    std::to_string(promises_.written) + " lines handed over, " +
                                    files_.lastChange + " of " + files_.lastChangePath);
        const std::string change = files_.lastChange;
        if (worker &&
            ((change == "flush" && Names(files_.lastChangePath, kExplorerFiles.pending)) ||
             (change == "rename" && Names(files_.lastChangePath, kExplorerFiles.folding)))) {
            std::lock_guard lock(mutex_);
            lineDue_ = true;
        }
    }

    // Before each call of the worker: once a line is due and the worker
    // holds no lock the window's thread needs, it waits for that line.
    void BeforeCall() {
        if (std::this_thread::get_id() == window_ ||
            ThisThreadHoldsNamedLock(kExplorerFiles.appendLock)) {
            return;
        }
        std::unique_lock lock(mutex_);
        if (!lineDue_ || next_ > last_) {
            return;
        }
        lineDue_ = false;
        ++asked_;
        changed_.notify_all();
        changed_.wait_for(lock, bound_, [&] { return served_ >= asked_; });
    }

    // The window's thread: each line as the worker asks for it (the first at
    // once), then the writer stopped, as the window closes.
    void WriteLines() {
        while (next_ <= last_) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, bound_, [&] { return asked_ > served_ || first_; });
            }
            MarkFlushedLines();
            const long number = next_++;
            {
                const auto held = HoldMemoryFiles();
                promises_.written = number;
            }
            const Clock::time_point began = Clock::now();
            PrependLogLine(Line(number));
            std::lock_guard lock(mutex_);
            if (first_) {
                bound_ =
                    std::max<Clock::duration>(Clock::now() - began, std::chrono::milliseconds(1)) *
                    kTurnsPerFirstLine;
                first_ = false;
            }
            served_ = asked_;
            changed_.notify_all();
        }
        StopLogWriter();
        MarkFlushedLines();
    }

  private:
    // Lines the writer says are on the disk are promised from now on.
    void MarkFlushedLines() {
        const auto flushed = static_cast<long>(ReadLogWriterStats().linesFlushed - flushedBefore_);
        const auto held = HoldMemoryFiles();
        for (long number = promises_.seeded + 1; number <= promises_.seeded + flushed; ++number) {
            promises_.MakeDurable(number);
        }
    }

    CutExplorer& explorer_;
    MemoryFiles& files_;
    Promises promises_;
    long next_;
    const long last_;
    const std::thread::id window_ = std::this_thread::get_id();
    // The writer's record lives as long as the process.
    const std::uint64_t flushedBefore_ = ReadLogWriterStats().linesFlushed;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool first_ = true;
    bool lineDue_ = false;
    std::uint64_t asked_ = 0;
    std::uint64_t served_ = 0;
    Clock::duration bound_ = std::chrono::seconds(0);
};

TEST(WriterThreadsExplorerTest, APowerCutTakesTheNewestLinesNeverAnOlderOne) {
    ResetFakeWorld(kExplorerExe);
    CutExplorer explorer(0, false, RecoverThroughTheStore);
    MemoryFiles files;
    files.locksWait = true;
    Turns turns(explorer, files, 5, LongExploration() ? 48 : 16);
    {
        UsingMemoryFiles using_(files);
        files.afterChange = [&] { turns.AfterChange(); };
        SetBeforeEachCall([&] { turns.BeforeCall(); });
        StartLogWriter(kExplorerFiles, 0);
        turns.WriteLines();
        SetBeforeEachCall(nullptr);
        files.afterChange = nullptr;
        UseLogFiles(std::nullopt);
    }
    explorer.Report("the worker and the window's thread at once");
}

} // namespace
