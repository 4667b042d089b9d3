// Power cuts at every moment: the log's writer runs on a file system in
// memory that remembers what had reached the disk, and after every change to
// it each state a power cut could leave is built (power_cut.h), read as the
// report reads it, recovered as a start recovers it, and checked:
//
// - every line whose flush had returned is there exactly once, in order,
//   newest first, across log.txt and its archives;
// - no line appears that was never written, none twice, none garbled;
// - what log.txt held at the cut is still there;
// - the report's read-only view of the cut state reads the same lines as the
//   recovery then writes;
// - nothing is left beside the log.
//
// The recovery is cut too, at every change it makes, from each distinct set
// of files the cut left beside the log, and the recovery after that is cut
// once more. QUORVEL_LONG=1 runs longer workloads with finer cuts.
#include "eventlog/event_log.h"
#include "eventlog/writer/log_store.h"
#include "tests/system/crash/log_check.h"
#include "tests/system/crash/memory_files.h"
#include "tests/system/crash/power_cut.h"
#include "tests/support/fake_platform.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

const LogFiles& kFiles = kExplorerFiles;
// A recovery cut, and the recovery after it cut again.
constexpr int kDeepestRecoveryCut = 2;
constexpr std::size_t kFailuresShown = 5;

bool Long() {
    const char* value = std::getenv("QUORVEL_LONG");
    return value != nullptr && *value != '\0';
}

struct Counts {
    std::size_t cutsDuringWrites = 0;
    std::size_t statesChecked[kDeepestRecoveryCut + 1] = {};
};

class Explorer {
  public:
    Explorer(std::uint64_t maxLogBytes, bool replaceInTwoSteps)
        : maxLogBytes_(maxLogBytes), replaceInTwoSteps_(replaceInTwoSteps) {}

    // Tries every state a power cut right now could leave on `files`.
    void CutEverywhere(const MemoryFiles& files, const Promises& promises, int depth,
                       const std::string& moment) {
        if (depth == 0) {
            ++counts.cutsDuringWrites;
        }
        for (const CutState& state : PowerCutStates(files)) {
            Check(state, promises, depth, moment);
        }
    }

    Counts counts;
    std::vector<std::string> failures;

  private:
    void Check(const CutState& state, const Promises& promises, int depth,
               const std::string& moment) {
        // A state met again with the same promises is not checked again.
        std::size_t key = std::hash<long>{}(promises.written) * 31 + promises.durableCount;
        for (const auto& [path, data] : state.contents) {
            key = key * 1000003 ^ std::hash<std::string>{}(path);
            key = key * 1000003 ^ std::hash<std::string>{}(*data);
        }
        if (!checked_.insert(key).second) {
            return;
        }
        ++counts.statesChecked[depth];
        const std::string where = moment + " (" + state.model + ")";
        std::string problem = CheckState(state, promises, depth, where);
        if (!problem.empty() && failures.size() < kFailuresShown) {
            failures.push_back(where + ": " + problem);
        }
    }

    std::string CheckState(const CutState& state, const Promises& promises, int depth,
                           const std::string& where) {
        MemoryFiles disk;
        LoadFlushedContents(disk, state.contents);
        std::string error;
        const std::u16string view = ViewText(disk, error);
        if (!error.empty()) {
            return "the report cannot read it: " + error;
        }

        // Each distinct set of files beside the log is recovered once with
        // cuts; other states of that set recover straight through.
        const bool cutRecovery =
            depth < kDeepestRecoveryCut && cutNames_[depth].insert(NamesOf(state.contents)).second;
        MemoryFiles recovered;
        recovered.replaceInTwoSteps = replaceInTwoSteps_;
        LoadFlushedContents(recovered, state.contents);
        // The recovery holds the writer's lock while it changes the disk, so
        // its moments are kept and cut once it is done.
        std::vector<std::pair<MemoryFiles, std::string>> moments;
        if (cutRecovery) {
            recovered.afterChange = [&] {
                moments.emplace_back(recovered, where + ", then recovery change " +
                                                    std::to_string(recovered.changes));
                moments.back().first.afterChange = nullptr;
            };
        }
        {
            UsingMemoryFiles using_(recovered);
            RecoverLogFile(maxLogBytes_);
        }
        recovered.afterChange = nullptr;
        for (const auto& [files, moment] : moments) {
            CutEverywhere(files, promises, depth + 1, moment);
        }

        return CheckRecovered(state.contents, CurrentContents(recovered), view, promises);
    }

    std::uint64_t maxLogBytes_;
    bool replaceInTwoSteps_;
    std::set<std::size_t> checked_;
    std::set<std::string> cutNames_[kDeepestRecoveryCut];
};

// Drives the writer's steps the way the program does, for one or two
// instances sharing the log, and tells the explorer what was promised.
class Driver {
  public:
    Driver(Explorer& explorer, MemoryFiles& files) : explorer_(explorer), files_(files) {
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
    Explorer& explorer_;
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
    return Long() ? 4 : 1;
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
    Explorer explorer(workload.maxLogBytes, replaceInTwoSteps);
    MemoryFiles files;
    files.replaceInTwoSteps = replaceInTwoSteps;
    {
        UsingMemoryFiles using_(files);
        Driver driver(explorer, files);
        workload.run(driver);
        files.afterChange = nullptr;
        driver.ExpectFolderFlushedOnlyForNewNames();
    }

    std::printf("[ states   ] %s: %zu moments cut while writing; states checked: %zu while "
                "writing, %zu with the recovery cut, %zu with the next recovery cut again\n",
                workload.name, explorer.counts.cutsDuringWrites, explorer.counts.statesChecked[0],
                explorer.counts.statesChecked[1], explorer.counts.statesChecked[2]);
    EXPECT_GT(explorer.counts.statesChecked[2], 0u) << "no recovery was cut twice";
    for (const std::string& failure : explorer.failures) {
        ADD_FAILURE() << failure;
    }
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
