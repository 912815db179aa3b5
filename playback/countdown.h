#pragma once

#include "common/clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The countdown over a song's play time. Each run counts on a thread of its own, bound to the song
// it was started for, and reports through `post`, which must hand each call to the owner's thread.
// There a tick or an expiry is acted on only while its run is neither stopped nor stale, so a run
// can never touch the song after its own.
class Countdown {
public:
    using StopSignal = std::shared_ptr<std::atomic<bool>>;
    using Post = std::function<void(std::function<void()>)>;
    struct Reports {
        std::function<void(double remaining_seconds)> tick;
        std::function<void()> expiry;
    };

    Countdown(std::shared_ptr<const Clock> clock,
              std::shared_ptr<const std::atomic<int>> current_song_id, Post post, Reports reports,
              std::chrono::milliseconds tick_interval = std::chrono::milliseconds(50));
    // Stops every run and waits for its thread: at once, as a stop wakes a run from its wait.
    ~Countdown();
    Countdown(const Countdown&) = delete;
    Countdown& operator=(const Countdown&) = delete;

    // Starts a run over `duration_seconds` for `song_id` and returns its stop signal at once.
    // Earlier runs are left to their own signals and to the song id moving on.
    StopSignal start(double duration_seconds, int song_id);
    // Stops every run.
    void stop();
    // On the owner's thread, what a run posts when its time is up: dropped when that run was
    // stopped or its song is no longer the current one.
    void expire(const StopSignal& run_stop, int song_id);

private:
    struct Run {
        StopSignal stop;
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    // A run's body, on its own thread: reads only the clock, its signal and the song id.
    void timer_worker(double started_ms, double duration_seconds, int song_id,
                      const StopSignal& stop);
    bool stopped_or_stale(const StopSignal& stop, int song_id) const;

    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<const std::atomic<int>> current_song_id_;
    Post post_;
    Reports reports_;
    std::chrono::milliseconds tick_interval_;
    std::mutex wait_mutex_;
    std::condition_variable wake_;
    std::vector<Run> runs_;  // the owner's thread only
    // What a posted call reaches this object through: gone with it, so that a call still queued
    // when the countdown goes does nothing.
    std::shared_ptr<Countdown*> self_ = std::make_shared<Countdown*>(this);
};
