#include "playback/countdown.h"
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

namespace {

// A countdown on a clock the test moves. What its runs post waits here until the test runs it, as
// the owner's thread would, so that a stop can land between a post and its delivery.
class CountdownUnitTest : public ::testing::Test {
protected:
    std::unique_ptr<Countdown> make(std::chrono::milliseconds tick = std::chrono::milliseconds(5)) {
        return std::make_unique<Countdown>(
            clock_, song_id_,
            [this](std::function<void()> call) {
                std::lock_guard lock(mutex_);
                posted_.push_back(std::move(call));
            },
            Countdown::Reports{.tick = [this](double r) { ticks.push_back(r); },
                               .expiry = [this] { ++expiries; }},
            tick);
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
    std::shared_ptr<std::atomic<int>> song_id_ = std::make_shared<std::atomic<int>>(1234);
    std::vector<double> ticks;
    int expiries = 0;

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> posted_;
};

TEST_F(CountdownUnitTest, TicksFollowTheClockAndTheTimeUpComesOnce) {
    auto countdown = make();
    countdown->start(2.0, 1234);
    ASSERT_TRUE(deliver_until([&] { return !ticks.empty(); }));
    EXPECT_EQ(ticks.front(), 2.0);
    clock_->advance_ms(500);
    ASSERT_TRUE(deliver_until([&] { return ticks.back() == 1.5; }));
    EXPECT_EQ(expiries, 0);
    clock_->advance_ms(1500);
    ASSERT_TRUE(deliver_until([&] { return expiries == 1; }));
    const size_t ticks_at_expiry = ticks.size();
    clock_->advance_ms(5000);
    countdown.reset();  // joins: whatever the run posted is waiting now
    deliver();
    EXPECT_EQ(expiries, 1);
    EXPECT_EQ(ticks.size(), ticks_at_expiry);
    for (double r : ticks) {
        EXPECT_GE(r, 0.0);
    }
}

// What a run posted before it was stopped, or before its song moved on, or before the countdown
// itself went, is dropped where it is delivered.
TEST_F(CountdownUnitTest, WhatAStoppedOrStaleRunPostedIsDropped) {
    enum class Ending { None, Stop, NextSong, StopAll, CountdownGone };
    for (Ending ending :
         {Ending::None, Ending::Stop, Ending::NextSong, Ending::StopAll, Ending::CountdownGone}) {
        SCOPED_TRACE(static_cast<int>(ending));
        expiries = 0;
        song_id_->store(1234);
        auto countdown = make();
        Countdown::StopSignal stop = countdown->start(0.0, 1234);
        ASSERT_TRUE(wait_until([&] { return waiting() == 1; }));  // the expiry, not yet delivered
        switch (ending) {
            case Ending::None:
                break;
            case Ending::Stop:
                stop->store(true);
                break;
            case Ending::NextSong:
                song_id_->store(5678);
                break;
            case Ending::StopAll:
                countdown->stop();
                break;
            case Ending::CountdownGone:
                countdown.reset();
                break;
        }
        deliver();
        EXPECT_EQ(expiries, ending == Ending::None ? 1 : 0);
    }
}

TEST_F(CountdownUnitTest, AnExpiryHandedInByHandIsCheckedTheSameWay) {
    auto countdown = make();
    Countdown::StopSignal old_run = countdown->start(30.0, 1234);
    old_run->store(true);
    song_id_->store(5678);
    countdown->start(30.0, 5678);
    countdown->expire(old_run, 1234);
    countdown->expire(std::make_shared<std::atomic<bool>>(false), 1234);
    EXPECT_EQ(expiries, 0);
    countdown->expire(std::make_shared<std::atomic<bool>>(false), 5678);
    EXPECT_EQ(expiries, 1);
}

// A stop wakes a run from its wait: with an hour between ticks, the countdown still goes at once
// (a run that slept on would hold this test until ctest's timeout).
TEST_F(CountdownUnitTest, AStopWakesARunFromItsWait) {
    auto countdown = make(std::chrono::hours(1));
    countdown->start(10.0, 1234);
    ASSERT_TRUE(wait_until([&] { return waiting() == 1; }));  // its first tick: now it waits
    countdown.reset();
    deliver();
    EXPECT_TRUE(ticks.empty());
}

}  // namespace
