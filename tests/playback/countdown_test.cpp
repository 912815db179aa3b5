#include "playback/countdown.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

namespace {

// A countdown on a clock the test moves. What its runs post waits here until the test runs it, as
// the owner's thread would, so that a run can go stale between a post and its delivery.
class CountdownUnitTest : public ::testing::Test {
protected:
    std::unique_ptr<Countdown> make(std::chrono::milliseconds tick = std::chrono::milliseconds(5)) {
        return std::make_unique<Countdown>(
            clock_,
            [this](std::function<void()> call) {
                std::lock_guard lock(mutex_);
                posted_.push_back(std::move(call));
            },
            [this](double r) { ticks.push_back(r); }, tick);
    }
    // Runs what has been posted so far; returns how many calls there were.
    size_t deliver() {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard lock(mutex_);
            calls.swap(posted_);
        }
        for (auto& call : calls) {
            call();
        }
        return calls.size();
    }
    // Delivers until `done` holds; false after five seconds.
    bool deliver_until(const std::function<bool()>& done) {
        return wait_until([&] {
            deliver();
            return done();
        });
    }
    size_t waiting() {
        std::lock_guard lock(mutex_);
        return posted_.size();
    }

    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    LateGuard runs_;
    std::vector<double> ticks;

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> posted_;
};

TEST_F(CountdownUnitTest, TicksFollowTheClockAndStopWhenTheTimeIsUp) {
    auto countdown = make();
    countdown->start(2.0, runs_.issue());
    ASSERT_TRUE(deliver_until([&] { return !ticks.empty(); }));
    EXPECT_EQ(ticks.front(), 2.0);
    clock_->advance_ms(500);
    ASSERT_TRUE(deliver_until([&] { return ticks.back() == 1.5; }));
    clock_->advance_ms(1500);
    countdown.reset();  // joins: a run whose time is up has ended by itself
    deliver();
    const size_t ticks_at_end = ticks.size();
    for (double r : ticks) {
        EXPECT_GE(r, 0.0);
    }
    deliver();
    EXPECT_EQ(ticks.size(), ticks_at_end);
}

// What a run posted before its ticket went stale, or before the countdown itself went, is
// dropped where it is delivered.
TEST_F(CountdownUnitTest, WhatAStaleRunPostedIsDropped) {
    enum class Ending { None, NewRun, MovedOn, CountdownGone };
    for (Ending ending : {Ending::None, Ending::NewRun, Ending::MovedOn, Ending::CountdownGone}) {
        SCOPED_TRACE(static_cast<int>(ending));
        ticks.clear();
        auto countdown = make(std::chrono::hours(1));
        countdown->start(10.0, runs_.issue());
        ASSERT_TRUE(wait_until([&] { return waiting() == 1; }));  // its first tick, not delivered
        switch (ending) {
            case Ending::None:
                break;
            case Ending::NewRun:
                (void)runs_.issue();
                break;
            case Ending::MovedOn:
                runs_.move_on();
                countdown->stop();
                break;
            case Ending::CountdownGone:
                countdown.reset();
                break;
        }
        deliver();
        EXPECT_EQ(ticks.size(), ending == Ending::None ? 1u : 0u);
    }
}

// A run with no time left shows nothing.
TEST_F(CountdownUnitTest, ARunWithNoTimeLeftPostsNothing) {
    auto countdown = make();
    countdown->start(0.0, runs_.issue());
    countdown->start(-3.0, runs_.issue());
    countdown.reset();
    EXPECT_EQ(deliver(), 0u);
}

// A stop wakes a run from its wait: with an hour between ticks, the countdown still goes at once
// (a run that slept on would hold this test until ctest's timeout).
TEST_F(CountdownUnitTest, AStopWakesARunFromItsWait) {
    auto countdown = make(std::chrono::hours(1));
    countdown->start(10.0, runs_.issue());
    ASSERT_TRUE(wait_until([&] { return waiting() == 1; }));  // its first tick: now it waits
    countdown.reset();
    deliver();
    EXPECT_TRUE(ticks.empty());
}

}  // namespace
