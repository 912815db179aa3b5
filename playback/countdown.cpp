#include "playback/countdown.h"

#include <algorithm>

Countdown::Countdown(std::shared_ptr<const Clock> clock, Post post, Tick tick,
                     std::chrono::milliseconds tick_interval)
    : clock_(std::move(clock)),
      post_(std::move(post)),
      tick_(std::move(tick)),
      tick_interval_(tick_interval) {}

Countdown::~Countdown() {
    {
        std::lock_guard<std::mutex> lock(wait_mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    runs_.clear();  // joins
}

void Countdown::start(double duration_seconds, LateTicket run) {
    // Runs that have ended are joined here, instantly; the rest end at their next test.
    std::erase_if(runs_, [](const Run& r) { return r.done->load(); });
    Run entry;
    entry.done = std::make_shared<std::atomic<bool>>(false);
    // From now, not from whenever the thread gets going.
    const double started_ms = clock_->now_ms();
    entry.thread =
        std::jthread([this, started_ms, duration_seconds, run = std::move(run), done = entry.done] {
            timer_worker(started_ms, duration_seconds, run);
            done->store(true);
        });
    runs_.push_back(std::move(entry));
}

void Countdown::stop() {
    // Taken and let go so that no run is between its test of the ticket and its wait.
    { std::lock_guard<std::mutex> lock(wait_mutex_); }
    wake_.notify_all();
}

void Countdown::timer_worker(double started_ms, double duration_seconds, const LateTicket& run) {
    auto elapsed = [&] { return (clock_->now_ms() - started_ms) / 1000.0; };
    std::weak_ptr<Countdown*> self = self_;
    while (elapsed() < duration_seconds) {
        if (!run.current()) {
            return;
        }
        const double remaining = std::max(0.0, duration_seconds - elapsed());
        post_([self, run, remaining] {
            // A tick posted just before a stop must not overwrite what the stop showed.
            if (auto countdown = self.lock(); countdown && run.current()) {
                (*countdown)->tick_(remaining);
            }
        });
        std::unique_lock<std::mutex> lock(wait_mutex_);
        if (wake_.wait_for(lock, tick_interval_, [&] { return closing_ || !run.current(); }) &&
            closing_) {
            return;
        }
    }
}
