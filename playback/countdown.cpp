#include "playback/countdown.h"

#include <algorithm>

Countdown::Countdown(std::shared_ptr<const Clock> clock,
                     std::shared_ptr<const std::atomic<int>> current_song_id, Post post,
                     Reports reports, std::chrono::milliseconds tick_interval)
    : clock_(std::move(clock)),
      current_song_id_(std::move(current_song_id)),
      post_(std::move(post)),
      reports_(std::move(reports)),
      tick_interval_(tick_interval) {}

Countdown::~Countdown() {
    stop();
    runs_.clear();  // joins
}

Countdown::StopSignal Countdown::start(double duration_seconds, int song_id) {
    // Runs that have ended are joined here, instantly; the rest end at their next test.
    std::erase_if(runs_, [](const Run& run) { return run.done->load(); });
    Run run;
    run.stop = std::make_shared<std::atomic<bool>>(false);
    run.done = std::make_shared<std::atomic<bool>>(false);
    // From now, not from whenever the thread gets going.
    const double started_ms = clock_->now_ms();
    run.thread = std::jthread(
        [this, started_ms, duration_seconds, song_id, stop = run.stop, done = run.done] {
            timer_worker(started_ms, duration_seconds, song_id, stop);
            done->store(true);
        });
    StopSignal signal = run.stop;
    runs_.push_back(std::move(run));
    return signal;
}

void Countdown::stop() {
    for (Run& run : runs_) {
        run.stop->store(true);
    }
    // Taken and let go so that no run is between its test of the signal and its wait.
    { std::lock_guard<std::mutex> lock(wait_mutex_); }
    wake_.notify_all();
}

bool Countdown::stopped_or_stale(const StopSignal& stop, int song_id) const {
    return stop->load() || current_song_id_->load() != song_id;
}

void Countdown::expire(const StopSignal& run_stop, int song_id) {
    if (!stopped_or_stale(run_stop, song_id)) {
        reports_.expiry();
    }
}

void Countdown::timer_worker(double started_ms, double duration_seconds, int song_id,
                             const StopSignal& stop) {
    auto elapsed = [&] { return (clock_->now_ms() - started_ms) / 1000.0; };
    std::weak_ptr<Countdown*> self = self_;
    while (elapsed() < duration_seconds) {
        if (stopped_or_stale(stop, song_id)) {
            return;
        }
        const double remaining = std::max(0.0, duration_seconds - elapsed());
        post_([self, stop, song_id, remaining] {
            // A tick posted just before a stop must not overwrite what the stop showed.
            if (auto countdown = self.lock();
                countdown && !(*countdown)->stopped_or_stale(stop, song_id)) {
                (*countdown)->reports_.tick(remaining);
            }
        });
        std::unique_lock<std::mutex> lock(wait_mutex_);
        wake_.wait_for(lock, tick_interval_, [&] { return stop->load(); });
    }
    if (!stopped_or_stale(stop, song_id)) {
        post_([self, stop, song_id] {
            if (auto countdown = self.lock()) {
                (*countdown)->expire(stop, song_id);
            }
        });
    }
}
