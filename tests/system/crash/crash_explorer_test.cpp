// Power cuts at every moment: the log's writer runs on a file system in
// memory that remembers what had reached the disk, and after every change to
// it each state a power cut could leave is built (power_cut.h), read as the
// report reads it, recovered as a start recovers it, and checked
// (cut_explorer.h):
//
// - every line whose flush had returned is there exactly once, in order,
//   newest first, across log.txt and its archives;
// - no line appears that was never written, none twice, none garbled;
// - what log.txt held at the cut is still there;
// - the lines kept are every line up to some line, whatever the order in
//   which the files' data reached the disk;
// - the report's read-only view of the cut state reads the same lines as the
//   recovery then writes;
// - nothing is left beside the log.
//
// Here one thread drives the writer's steps for one or two instances;
// writer_threads_test.cpp runs the writer's own worker beside the window's
// thread. QUORVEL_LONG=1 runs longer workloads with finer cuts.
#include "eventlog/writer/log_store.h"
#include "tests/system/crash/cut_explorer.h"
#include "tests/support/fake_platform.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const LogFiles& kFiles = kExplorerFiles;

// Drives the writer's steps the way the program does, for one or two
// instances sharing the log, and tells the explorer what was promised.
class Driver {
  public:
    Driver(CutExplorer& explorer, MemoryFiles& files) : explorer_(explorer), files_(files) {
        files_.afterChange = [this] {
            explorer_.CutEverywhere(files_, promises_, 0,
                                    moment_ + ", change " + std::to_string(files_.changes));
        };
    }

    // A log of `count` lines, newest first, on the disk before anything runs.
    void Seed(long count) { LoadFlushedContents(files_, SeededLog(count, promises_)); }

    // Another program holds log.txt open, as a viewer on Windows may.
    void HoldLog() { files_.held.insert(kExplorerLog); }

    // The window's thread writes lines beside the log.
    void Append(int instance, int lines) {
        moment_ = "instance " + std::to_string(instance) + " appends line " +
                  std::to_string(promises_.written + 1);
        std::u16string text;
        for (int i = 0; i < lines; ++i) {
            const long number = ++promises_.written;
            text += Line(number);
            unflushed_[instance].push_back(number);
            uncaptured_.push_back(number);
        }
        pendingStarts_ += PathExists(kFiles.pending) ? 0 : 1;
        ASSERT_TRUE(AppendPendingLines(kFiles, text));
    }

    // The worker forces them to the disk.
    void Flush(int instance) {
        moment_ = "instance " + std::to_string(instance) + " flushes";
        const std::uint64_t folderFlushes = files_.folderFlushes;
        ASSERT_TRUE(FlushPendingLines(kFiles, flushed_[instance]));
        namesFlushedByFlushes_ += files_.folderFlushes - folderFlushes;
        ++flushes_;
        for (const long number : unflushed_[instance]) {
            promises_.MakeDurable(number);
        }
        unflushed_[instance].clear();
    }

    // A fold; `betweenChunks` runs after each chunk of the log it copies.
    void Fold(int instance, std::uint64_t maxLogBytes,
              const std::function<void()>& betweenChunks = {}) {
        moment_ = "instance " + std::to_string(instance) + " folds";
        std::vector<long> captured;
        const FoldReport report = FoldLog(
            kFiles, maxLogBytes,
            [&] {
                if (CapturePendingLines(kFiles)) {
                    captured = uncaptured_;
                    uncaptured_.clear();
                }
            },
            [&] {
                if (betweenChunks) {
                    betweenChunks();
                }
                moment_ = "instance " + std::to_string(instance) + " folds";
                return true;
            });
        ASSERT_EQ(report.result, FoldResult::UpToDate);
        // The fold flushed what it captured, and put it in the log.
        for (const long number : captured) {
            promises_.MakeDurable(number);
        }
    }

    // The clock moves on: the next archive gets a name of its own.
    void Tick() { ++g_fake.now.second; }

    // The folder is flushed where a name is new, not for every line: at most
    // once per instance for each pending file begun.
    void ExpectFolderFlushedOnlyForNewNames() const {
        EXPECT_LE(namesFlushedByFlushes_, pendingStarts_ * flushed_.size())
            << flushes_ << " flushes of lines, " << pendingStarts_ << " pending files begun";
    }

  private:
    CutExplorer& explorer_;
    MemoryFiles& files_;
    Promises promises_;
    std::string moment_ = "start";
    std::map<int, std::vector<long>> unflushed_;
    std::vector<long> uncaptured_;
    std::map<int, PendingFileFlushed> flushed_;
    std::uint64_t pendingStarts_ = 0;
    std::uint64_t namesFlushedByFlushes_ = 0;
    std::uint64_t flushes_ = 0;
};

struct Workload {
    const char* name;
    std::uint64_t maxLogBytes;
    std::function<void(Driver&)> run;
};

void PrintTo(const Workload& workload, std::ostream* out) {
    *out << workload.name;
}

int Scale() {
    return LongExploration() ? 4 : 1;
}

const Workload kWorkloads[] = {
    {"appends with folds", 0,
     [](Driver& d) {
         d.Seed(5);
         for (int i = 1; i <= 6 * Scale(); ++i) {
             d.Append(0, 1 + i % 2);
             if (i % 2 == 1) {
                 d.Flush(0);
             }
             if (i % 3 == 0) {
                 d.Fold(0, 0);
             }
         }
         d.Fold(0, 0);
     }},
    // Chunks of the copy, with lines written and flushed between them,
    // as the worker does while a big log is rewritten.
    {"a big log folded in chunks", 0,
     [](Driver& d) {
         d.Seed(25'000); // 1.5 MB: two chunks of the copy
         d.Append(0, 2);
         d.Flush(0);
         for (int i = 0; i < Scale(); ++i) {
             d.Fold(0, 0, [&] {
                 d.Append(0, 1);
                 d.Flush(0);
             });
         }
         d.Fold(0, 0);
     }},
    {"the log archived past its bound", 2000,
     [](Driver& d) {
         d.Seed(30);
         for (int i = 0; i < 6 * Scale(); ++i) {
             d.Append(0, 4);
             d.Flush(0);
             d.Fold(0, 2000);
             if (i % 3 != 1) { // now and then two folds in one second
                 d.Tick();
             }
         }
     }},
    {"a held log rewritten in place", 0,
     [](Driver& d) {
         d.Seed(5);
         d.HoldLog();
         for (int i = 0; i < 4 * Scale(); ++i) {
             d.Append(0, 2);
             d.Flush(0);
             d.Fold(0, 0);
         }
     }},
    // Waiting lines that run past a sector: a power cut may write a later
    // sector of them and not an earlier one.
    {"many lines waiting for one fold", 0,
     [](Driver& d) {
         d.Seed(5);
         for (int i = 0; i < 8 * Scale(); ++i) {
             d.Append(0, 3);
             if (i % 2 == 1) {
                 d.Flush(0);
             }
         }
         d.Fold(0, 0);
     }},
    {"two instances", 0,
     [](Driver& d) {
         d.Seed(5);
         for (int i = 0; i < 3 * Scale(); ++i) {
             d.Append(0, 1);
             d.Append(1, 1);
             d.Flush(1);
             d.Flush(0);
             // The other instance writes while this one rewrites the log.
             d.Fold(0, 0, [&] {
                 d.Append(1, 1);
                 d.Flush(1);
                 d.Append(0, 1);
             });
             d.Flush(0);
             d.Append(1, 1);
             d.Fold(1, 0);
         }
     }},
};

void Explore(const Workload& workload, bool replaceInTwoSteps) {
    ResetFakeWorld(kExplorerExe);
    CutExplorer explorer(workload.maxLogBytes, replaceInTwoSteps);
    MemoryFiles files;
    files.replaceInTwoSteps = replaceInTwoSteps;
    {
        UsingMemoryFiles using_(files);
        Driver driver(explorer, files);
        workload.run(driver);
        files.afterChange = nullptr;
        driver.ExpectFolderFlushedOnlyForNewNames();
    }

    explorer.Report(workload.name);
}

std::string TestName(const testing::TestParamInfo<Workload>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

class CrashExplorerTest : public testing::TestWithParam<Workload> {};

TEST_P(CrashExplorerTest, NoPowerCutLosesOrDoublesALine) {
    Explore(GetParam(), false);
}

INSTANTIATE_TEST_SUITE_P(Workloads, CrashExplorerTest, testing::ValuesIn(kWorkloads), TestName);

// FAT and exFAT replace a file by removing it and then renaming the new one:
// a cut between the two leaves the new log's journal and no log. The
// chunks of a big log's copy are the same on either, so it is left out.
class CrashExplorerFatTest : public testing::TestWithParam<Workload> {};

TEST_P(CrashExplorerFatTest, NoPowerCutLosesOrDoublesALineWhereAReplaceIsTwoSteps) {
    Explore(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Workloads, CrashExplorerFatTest,
                         testing::ValuesIn(kWorkloads, kWorkloads + 1), TestName);
INSTANTIATE_TEST_SUITE_P(MoreWorkloads, CrashExplorerFatTest,
                         testing::ValuesIn(kWorkloads + 2, std::end(kWorkloads)), TestName);

} // namespace
