// A batch run side by side: every step once, starts asked in order on the calling thread, really
// more than one step at a time, a refused start leaving the rest alone, and a throw waiting for
// the steps already started.
#include "platform/SideBySide.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(SideBySide, RunsEveryStepOnceAndAsksInOrderOnTheCallingThread)
{
    // Atomics can't be moved, so the vector gets its full size at once and must not grow.
    std::vector<std::atomic<int>> runs(50);
    std::vector<std::size_t> asked;
    const auto caller = std::this_thread::get_id();
    bool askedElsewhere = false;
    const std::size_t started = SideBySide::run(runs.size(), [&](std::size_t index) {
        // The flag and the list need no lock as long as the start question is asked on the calling
        // thread, which is what this test checks.
        askedElsewhere |= std::this_thread::get_id() != caller;
        asked.push_back(index);
        return true;
    }, [&](std::size_t index) { ++runs[index]; }, 8);

    EXPECT_EQ(started, runs.size());
    EXPECT_FALSE(askedElsewhere);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i], 1) << i;
        ASSERT_EQ(asked.at(i), i);
    }
    // An empty batch returns 0 and calls no step; a call would fail the test.
    EXPECT_EQ(SideBySide::run(0, [](std::size_t) { return true; }, [](std::size_t) { FAIL(); }, 4), 0u);
}

TEST(SideBySide, StepsOverlapUpToTheWorkers)
{
    std::atomic<int> now = 0, most = 0;
    SideBySide::run(24, [](std::size_t) { return true; }, [&](std::size_t) {
        const int current = ++now;
        int seen = most;
        // Raises the maximum without a lock. A failed exchange loads the newer value into seen, so
        // the loop ends once another thread has stored one at least as high as current.
        while (current > seen && !most.compare_exchange_weak(seen, current)) {
        }
        std::this_thread::sleep_for(20ms);
        --now;
    }, 4);
    // The lower bound is 2 rather than 4, because a busy machine may not get all four workers to
    // overlap. The upper bound is strict.
    EXPECT_GE(most, 2) << "the steps ran one after another";
    EXPECT_LE(most, 4);
}

TEST(SideBySide, ARefusalOrAThrowStartsNothingMoreAndWaitsForTheStarted)
{
    std::vector<std::atomic<bool>> done(30);
    const auto step = [&](std::size_t index) {
        // The pause gives a run that returned too early the chance to be caught with flags still
        // unset.
        std::this_thread::sleep_for(5ms);
        done[index] = true;
    };
    // Refusing index 12 ends the asking: steps 0 to 11 run, and the result 12 is their count.
    EXPECT_EQ(SideBySide::run(done.size(), [](std::size_t index) { return index != 12; }, step, 4), 12u);
    for (std::size_t i = 0; i < done.size(); ++i)
        EXPECT_EQ(done[i].load(), i < 12) << i;

    // The second half uses the same flags, so they have to be cleared first.
    for (auto& flag : done)
        flag = false;
    // The throw comes from the start question for index 5, with steps 0 to 4 already started. They
    // write into done, so they have to end before the exception leaves the call.
    EXPECT_THROW(SideBySide::run(done.size(), [](std::size_t index) {
        if (index == 5)
            throw std::runtime_error("relaunched");
        return true;
    }, step, 4), std::runtime_error);
    for (std::size_t i = 0; i < done.size(); ++i)
        EXPECT_EQ(done[i].load(), i < 5) << "every started step ended before the throw came through: " << i;
}
