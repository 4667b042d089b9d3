// Items worked on side by side: their results come out in the items' order,
// however their work is timed, no more are begun than allowed ahead, and a
// failure stops the run and comes back to the caller.
#include "os/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Later items finish first: without the order kept, their results would
// come out first.
void WaitLongerForEarlier(std::size_t index, std::size_t count) {
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (count - index)));
}

struct OrderCase {
    std::size_t count, workers, ahead;
};

class RunInOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RunInOrderTest, WritesEveryItemOnceInOrderAndKeepsNoMoreAheadThanAllowed) {
    const OrderCase c = GetParam();
    std::vector<std::size_t> written;
    std::atomic<std::size_t> writtenCount{0};
    std::atomic<std::size_t> mostAhead{0};
    RunInOrder(c.count, c.workers, c.ahead, [&](std::size_t index, const Turn&) {
        const std::size_t ahead = index - writtenCount.load();
        for (std::size_t most = mostAhead.load(); ahead > most;) {
            mostAhead.compare_exchange_weak(most, ahead);
        }
        WaitLongerForEarlier(index, c.count);
        return WriteResults([&written, &writtenCount, index] {
            written.push_back(index);
            ++writtenCount;
        });
    });
    ASSERT_EQ(written.size(), c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
        EXPECT_EQ(written[i], i);
    }
    EXPECT_LT(mostAhead.load(), std::max<std::size_t>(c.ahead, 1));
}

INSTANTIATE_TEST_SUITE_P(Shapes, RunInOrderTest,
                         ::testing::Values(OrderCase{0, 4, 8}, OrderCase{1, 4, 8},
                                           OrderCase{30, 1, 8}, OrderCase{30, 4, 8},
                                           OrderCase{30, 4, 1}, OrderCase{30, 8, 3},
                                           OrderCase{5, 4, 0}));

TEST(RunInOrder, AnItemThatWaitsForItsTurnWritesAfterThoseBeforeIt) {
    std::mutex mutex;
    std::vector<std::size_t> events;
    RunInOrder(12, 4, 6, [&](std::size_t index, const Turn& turn) {
        WaitLongerForEarlier(index, 12);
        if (index % 3 == 0) {
            // Writes part of its results itself, as a station too large to keep.
            turn.Wait();
            EXPECT_TRUE(turn.Mine());
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(index);
        }
        return WriteResults([&, index] {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(index);
        });
    });
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < 12; ++i) {
        expected.push_back(i);
        if (i % 3 == 0) {
            expected.push_back(i);
        }
    }
    EXPECT_EQ(events, expected);
}

struct FailureCase {
    const char* where;
    bool inWrite;
};

class RunInOrderFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RunInOrderFailure, StopsTheRunWritesNothingAfterAndThrowsItAgain) {
    const bool inWrite = GetParam().inWrite;
    constexpr std::size_t kFailing = 5;
    std::vector<std::size_t> written;
    std::atomic<std::size_t> begun{0};
    EXPECT_THROW(RunInOrder(200, 4, 4,
                            [&](std::size_t index, const Turn& turn) {
                                ++begun;
                                if (index == kFailing || index == kFailing + 1) {
                                    // The later one's wait is ended by the failure.
                                    turn.Wait();
                                }
                                if (index == kFailing && !inWrite) {
                                    throw std::runtime_error("read failed");
                                }
                                return WriteResults([&, index] {
                                    if (index == kFailing) {
                                        throw std::runtime_error("write failed");
                                    }
                                    written.push_back(index);
                                });
                            }),
                 std::runtime_error);
    EXPECT_EQ(written, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_LT(begun.load(), std::size_t{200});
}

INSTANTIATE_TEST_SUITE_P(Where, RunInOrderFailure,
                         ::testing::Values(FailureCase{"work", false}, FailureCase{"write", true}),
                         [](const auto& info) { return std::string(info.param.where); });

} // namespace
