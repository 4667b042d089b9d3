// I/O errors at every call: the log's writer runs on the file system in
// memory, and each call it makes, in turn, fails, in each way it can:
// before it did anything (EACCES, or EIO), after it did all of it (EIO from a
// share whose answer was lost), or half way through a write (ENOSPC). The
// program goes on as it would: lines that an append could not write wait
// for the next append, a fold that failed leaves its lines for the next
// fold. Then the process ends, a clean start's recovery runs, and the files
// are held to the explorers' check (log_check.h): every line whose append
// had returned is there exactly once, in order, no line twice, none that
// was never written, the report's view the same as the recovery's result.
//
// Each distinct state an error leaves is then recovered with a second error,
// at each call of that recovery in turn, and once more without one, and
// checked again. And the power is cut just after each failed call, in every
// way power_cut.h knows: whatever order the files' data reached the disk
// in, the lines kept are every line up to some line.
#include "eventlog/event_log.h"
#include "eventlog/writer/log_store.h"
#include "tests/system/crash/log_check.h"
#include "tests/system/crash/memory_files.h"
#include "tests/system/crash/power_cut.h"
#include "tests/support/fake_platform.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const LogFiles& kFiles = kExplorerFiles;
constexpr std::size_t kFailuresShown = 5;

// One instance of the program as it takes the answers of its calls: lines
// that could not be appended wait in memory and go with the next append or
// the next fold's capture, in order.
class Instance {
  public:
    Instance(Promises& promises, int number) : promises_(promises), number_(number) {}

    void Append(int lines) {
        for (int i = 0; i < lines; ++i) {
            waiting_.push_back(++promises_.written);
            promises_.instance.resize(static_cast<std::size_t>(promises_.written) + 1, 0);
            promises_.instance.back() = number_;
        }
        TryWaiting();
    }

    // Without power cuts a flush promises nothing more: its answer is left.
    void Flush() { FlushPendingLines(kFiles, flushed_); }

    // A fold; `linesAfterCapture` more lines come as soon as it captured the
    // waiting ones, as the window's thread may write while the worker folds.
    void Fold(std::uint64_t maxLogBytes, int linesAfterCapture = 0) {
        FoldLog(
            kFiles, maxLogBytes,
            [this, linesAfterCapture] {
                TryWaiting();
                CapturePendingLines(kFiles);
                if (linesAfterCapture > 0) {
                    Append(linesAfterCapture);
                }
            },
            [] { return true; });
    }

  private:
    void TryWaiting() {
        if (waiting_.empty()) {
            return;
        }
        std::u16string text;
        for (const long number : waiting_) {
            text += Line(number);
        }
        if (AppendPendingLines(kFiles, text)) {
            for (const long number : waiting_) {
                promises_.MakeDurable(number);
            }
            waiting_.clear();
        }
    }

    Promises& promises_;
    int number_;
    std::vector<long> waiting_;
    PendingFileFlushed flushed_;
};

// The program's instances over one station's files.
class Station {
  public:
    explicit Station(MemoryFiles& files)
        : files_(files), instances_{{promises_, 0}, {promises_, 1}} {}

    // A log of `count` lines, newest first, on the disk before anything runs.
    void Seed(long count) { LoadFlushedContents(files_, SeededLog(count, promises_)); }
    // Another program holds log.txt open, as a viewer on Windows may.
    void HoldLog() { files_.held.insert(kExplorerLog); }
    // The clock moves on: the next archive gets a name of its own.
    void Tick() { ++g_fake.now.second; }

    Instance& operator[](int instance) { return instances_[instance]; }
    const Promises& promises() const { return promises_; }

  private:
    MemoryFiles& files_;
    Promises promises_;
    Instance instances_[2];
};

struct Workload {
    const char* name;
    std::uint64_t maxLogBytes;
    std::function<void(Station&)> run;
};

void PrintTo(const Workload& workload, std::ostream* out) {
    *out << workload.name;
}

const Workload kWorkloads[] = {
    {"appends with folds", 0,
     [](Station& s) {
         s.Seed(3);
         for (int i = 1; i <= 4; ++i) {
             s[0].Append(1 + i % 2);
             if (i % 2 == 1) {
                 s[0].Flush();
             }
             if (i % 2 == 0) {
                 s[0].Fold(0);
             }
         }
     }},
    {"a held log rewritten in place", 0,
     [](Station& s) {
         s.Seed(3);
         s.HoldLog();
         for (int i = 0; i < 2; ++i) {
             s[0].Append(2);
             s[0].Flush();
             s[0].Fold(0);
         }
     }},
    {"the log archived past its bound", 400,
     [](Station& s) {
         s.Seed(6);
         for (int i = 0; i < 3; ++i) {
             s[0].Append(2);
             s[0].Fold(400);
             s.Tick();
         }
     }},
    {"lines written while a fold goes on", 0,
     [](Station& s) {
         s.Seed(3);
         for (int i = 0; i < 2; ++i) {
             s[0].Append(1);
             s[0].Flush();
             s[0].Append(1);
             s[0].Fold(0, 1);
         }
         s[0].Fold(0);
     }},
    {"two instances", 0,
     [](Station& s) {
         s.Seed(3);
         for (int i = 0; i < 2; ++i) {
             s[0].Append(1);
             s[1].Append(1);
             s[1].Flush();
             s[0].Fold(0);
             s[1].Append(1);
             s[1].Fold(0);
         }
     }},
};

// What one run left on the disk, what it had promised, and its calls.
struct Run {
    Contents contents;
    Promises promises;
    std::vector<const char*> calls; // the kind of each, when asked for
};

struct FaultyRun {
    Run killed; // the files and promises just after the failed call, as a kill then leaves them
    Run ended;  // at the end of the workload
    MemoryFiles cut; // the file system just after the failed call, for a power cut then
};

FaultyRun RunWorkload(const Workload& workload, std::optional<Fault> fault, bool keepCallKinds) {
    ResetFakeWorld(kExplorerExe);
    MemoryFiles files;
    files.fault = fault;
    files.keepCallKinds = keepCallKinds;
    UsingMemoryFiles using_(files);
    Station station(files);
    FaultyRun run;
    files.afterFault = [&] {
        run.killed = {CurrentContents(files), station.promises(), {}};
        run.cut = files;
        run.cut.afterFault = nullptr;
    };
    workload.run(station);
    run.ended = {CurrentContents(files), station.promises(), std::move(files.callKinds)};
    if (run.killed.contents.empty()) {
        run.killed = run.ended; // the failed call was the last
    }
    return run;
}

Run Recover(const Contents& before, std::optional<Fault> fault, std::uint64_t maxLogBytes,
            bool keepCallKinds) {
    MemoryFiles disk;
    LoadFlushedContents(disk, before);
    disk.fault = fault;
    disk.keepCallKinds = keepCallKinds;
    {
        UsingMemoryFiles using_(disk);
        RecoverLogFile(maxLogBytes);
    }
    return {CurrentContents(disk), {}, std::move(disk.callKinds)};
}

std::u16string View(const Contents& contents, std::string& error) {
    MemoryFiles disk;
    LoadFlushedContents(disk, contents);
    return ViewText(disk, error);
}

// The ways a call of `kind` can fail that differ in what they leave.
std::vector<FaultEffect> EffectsOf(const std::string& kind) {
    if (kind == "write") {
        return {FaultEffect::Nothing, FaultEffect::All, FaultEffect::Part};
    }
    // Calls that change nothing on the disk fail the same whenever they fail.
    static const std::set<std::string> looks = {"open", "size", "read",    "write back",
                                                "look", "lock", "identify"};
    if (looks.count(kind) != 0) {
        return {FaultEffect::Nothing};
    }
    return {FaultEffect::Nothing, FaultEffect::All};
}

const char* EffectName(FaultEffect effect) {
    switch (effect) {
    case FaultEffect::Nothing:
        return "before it did anything";
    case FaultEffect::All:
        return "after it took effect";
    case FaultEffect::Part:
        return "half way";
    }
    return "";
}

std::size_t KeyOf(const Contents& contents, const Promises& promises) {
    std::size_t key = std::hash<long>{}(promises.written) * 31 + promises.durableCount;
    for (const auto& [path, data] : contents) {
        key = key * 1000003 ^ std::hash<std::string>{}(path);
        key = key * 1000003 ^ std::hash<std::string>{}(*data);
    }
    return key;
}

class Explorer {
  public:
    explicit Explorer(const Workload& workload) : workload_(workload) {}

    void ExploreEveryCall() {
        const Run clean = RunWorkload(workload_, std::nullopt, true).ended;
        Check(clean, "no error");
        for (std::size_t call = 1; call <= clean.calls.size(); ++call) {
            const std::string kind = clean.calls[call - 1];
            for (const FaultEffect effect : EffectsOf(kind)) {
                ++errors[kind];
                const FaultyRun run = RunWorkload(workload_, Fault{call, effect}, false);
                const std::string where = "call " + std::to_string(call) + " (" + kind +
                                          ") failing " + EffectName(effect);
                Check(run.killed, where + ", then a kill");
                Check(run.ended, where + ", then the rest of the work");
                CutPower(run, where + ", then a power cut");
            }
        }
    }

    std::map<std::string, std::size_t> errors; // by the kind of call
    std::size_t states = 0;
    std::size_t secondErrors = 0;
    std::size_t cuts = 0; // power cuts after a failed call
    std::vector<std::string> failures;

  private:
    void Fail(const std::string& where, const std::string& problem) {
        if (failures.size() < kFailuresShown) {
            failures.push_back(where + ": " + problem);
        }
    }

    // A run's end: recovered cleanly, and with a second error at each call.
    void Check(const Run& run, const std::string& where) {
        if (!states_.insert(KeyOf(run.contents, run.promises)).second) {
            return;
        }
        ++states;
        std::string error;
        const std::u16string view = View(run.contents, error);
        if (!error.empty()) {
            return Fail(where, "the report cannot read it: " + error);
        }
        const std::uint64_t bound = workload_.maxLogBytes;
        const Run recovered = Recover(run.contents, std::nullopt, bound, true);
        if (const std::string problem =
                CheckRecovered(run.contents, recovered.contents, view, run.promises);
            !problem.empty()) {
            return Fail(where + ", then a recovery", problem);
        }
        for (std::size_t call = 1; call <= recovered.calls.size(); ++call) {
            const std::string kind = recovered.calls[call - 1];
            for (const FaultEffect effect : EffectsOf(kind)) {
                ++secondErrors;
                const Run half = Recover(run.contents, Fault{call, effect}, bound, false);
                const Run after = Recover(half.contents, std::nullopt, bound, false);
                const std::string then = where + ", then a recovery whose call " +
                                         std::to_string(call) + " (" + kind + ") failed " +
                                         EffectName(effect) + ", then a recovery";
                std::string problem =
                    CheckRecovered(run.contents, after.contents, view, run.promises);
                if (problem.empty() && View(half.contents, error) != view) {
                    problem = "the report read other lines half way through the recovery";
                }
                if (!problem.empty()) {
                    return Fail(then, problem);
                }
            }
        }
    }

    // Every state a power cut just after the failed call leaves, recovered
    // and checked. Of the lines, only those seeded are known to be flushed.
    void CutPower(const FaultyRun& run, const std::string& where) {
        if (run.killed.contents.empty() || run.cut.files.empty()) {
            return; // the failed call was the last
        }
        const Promises promises = SeededOnly(run.killed.promises);
        for (const CutState& state : PowerCutStates(run.cut)) {
            if (!states_.insert(KeyOf(state.contents, promises) * 7 + 1).second) {
                continue;
            }
            ++cuts;
            std::string error;
            const std::u16string view = View(state.contents, error);
            if (!error.empty()) {
                return Fail(where + " (" + state.model + ")",
                            "the report cannot read it: " + error);
            }
            const Run recovered =
                Recover(state.contents, std::nullopt, workload_.maxLogBytes, false);
            if (const std::string problem = CheckRecovered(state.contents, recovered.contents, view,
                                                           promises, state.inOrder);
                !problem.empty()) {
                return Fail(where + " (" + state.model + "), then a recovery", problem);
            }
        }
    }

    const Workload& workload_;
    std::set<std::size_t> states_;
};

class IoErrorExplorerTest : public testing::TestWithParam<Workload> {};

TEST_P(IoErrorExplorerTest, NoFailedCallLosesOrDoublesALine) {
    Explorer explorer(GetParam());
    explorer.ExploreEveryCall();
    std::string kinds;
    std::size_t errors = 0;
    for (const auto& [kind, count] : explorer.errors) {
        kinds += ", " + std::to_string(count) + " " + kind;
        errors += count;
    }
    std::printf("[ errors   ] %s: %zu errors (%s); %zu distinct states after them, recovered with "
                "%zu second errors; %zu states of a power cut after the error\n",
                GetParam().name, errors, kinds.c_str() + 2, explorer.states, explorer.secondErrors,
                explorer.cuts);
    for (const std::string& failure : explorer.failures) {
        ADD_FAILURE() << failure;
    }
}

INSTANTIATE_TEST_SUITE_P(Workloads, IoErrorExplorerTest, testing::ValuesIn(kWorkloads),
                         [](const testing::TestParamInfo<Workload>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

} // namespace
