#pragma once

#include "common/clock.h"
#include "common/late_result.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The label side of a song's countdown. Each run counts on a thread of its own and reports the
// time left through `post`, which must hand each call to the owner's thread; a run holds the
// ticket of the song's run it counts for, and what it posted is shown only while that ticket is
// still current, so a stopped run never touches the label again. When the time is up is not the
// workers' business: the song's timeline schedules it on its own clock.
class Countdown {
public:
    using Post = std::function<void(std::function<void()>)>;
    using Tick = std::function<void(double remaining_seconds)>;

    Countdown(std::shared_ptr<const Clock> clock, Post post, Tick tick,
              std::chrono::milliseconds tick_interval = std::chrono::milliseconds(50));
    // Stops every run and waits for its thread: at once, as a stop wakes a run from its wait.
    ~Countdown();
    Countdown(const Countdown&) = delete;
    Countdown& operator=(const Countdown&) = delete;

    // Starts a run over `duration_seconds` from now, for `run`, and returns at once. It ticks at
    // once, then every interval, until its time is up or its ticket is stale.
    void start(double duration_seconds, LateTicket run);
    // Wakes every run, so that those whose ticket is stale end now rather than at their next
    // tick. A stale ticket alone already keeps a run from posting again.
    void stop();

private:
    struct Run {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    // A run's body, on its own thread: reads only the clock and its ticket.
    void timer_worker(double started_ms, double duration_seconds, const LateTicket& run);

    std::shared_ptr<const Clock> clock_;
    Post post_;
    Tick tick_;
    std::chrono::milliseconds tick_interval_;
    std::mutex wait_mutex_;
    std::condition_variable wake_;
    bool closing_ = false;   // under wait_mutex_
    std::vector<Run> runs_;  // the owner's thread only
    // What a posted call reaches this object through: gone with it, so that a call still queued
    // when the countdown goes does nothing.
    std::shared_ptr<Countdown*> self_ = std::make_shared<Countdown*>(this);
};
