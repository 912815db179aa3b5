#pragma once

#include "common/clock.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

// One-shot callbacks on the UI thread after a delay, each cancellable by its handle. Everything
// that must happen some time after something else (a reveal, the auto-play gap, a fade-out, a
// snippet's end) is scheduled here, so that tests can move time by hand instead of sleeping.
// Used on the UI thread only.
class Scheduler {
public:
    // Names one scheduled callback; 0 names none.
    using Job = std::uint64_t;
    virtual ~Scheduler() = default;
    // Runs `fn` once, `ms` milliseconds from now (at once when not above 0), at a turn of the
    // event loop, never inside this call.
    virtual Job after(double ms, std::function<void()> fn) = 0;
    // The callback will not run. A job that ran, was cancelled or is 0 is left as it is.
    virtual void cancel(Job job) = 0;
    // Whether the callback is still to run.
    virtual bool pending(Job job) const = 0;
};

// The program's: precise Qt timers, whole milliseconds truncated toward zero.
class QtScheduler final : public Scheduler {
public:
    QtScheduler() = default;
    QtScheduler(const QtScheduler&) = delete;
    QtScheduler& operator=(const QtScheduler&) = delete;

    Job after(double ms, std::function<void()> fn) override {
        const Job job = ++last_;
        auto* timer = new QTimer(&context_);
        timer->setSingleShot(true);
        // Coarse timers may fire 5% early: 75 ms off the auto-play gap, 750 ms off a reveal.
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, &context_,
                         [this, job, timer, fn = std::move(fn)] {
                             timers_.erase(job);
                             timer->deleteLater();
                             fn();
                         });
        timers_.emplace(job, timer);
        timer->start(whole_ms(ms));
        return job;
    }
    void cancel(Job job) override {
        if (const auto it = timers_.find(job); it != timers_.end()) {
            it->second->stop();
            it->second->deleteLater();
            timers_.erase(it);
        }
    }
    bool pending(Job job) const override { return timers_.count(job) > 0; }

private:
    static int whole_ms(double ms) {
        if (!(ms > 0)) {
            return 0;
        }
        return ms >= INT_MAX ? INT_MAX : static_cast<int>(ms);
    }

    // The timers' parent: they go with the scheduler.
    QObject context_;
    std::map<Job, QTimer*> timers_;
    Job last_ = 0;
};

// A test's: a callback runs when the test moves the clock past its time, the clock standing at
// that very time while it runs. One due at once runs at the next turn of the event loop, as with
// real timers.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}
    ManualScheduler(const ManualScheduler&) = delete;
    ManualScheduler& operator=(const ManualScheduler&) = delete;

    const std::shared_ptr<ManualClock>& clock() const { return clock_; }

    Job after(double ms, std::function<void()> fn) override {
        const Job job = ++last_;
        jobs_.emplace(job, Entry{clock_->now_ms() + std::max(0.0, ms), std::move(fn)});
        if (!(ms > 0)) {
            QTimer::singleShot(0, &context_, [this] { run_due(); });
        }
        return job;
    }
    void cancel(Job job) override { jobs_.erase(job); }
    bool pending(Job job) const override { return jobs_.count(job) > 0; }

    // Moves the clock on by `ms`, running on the way, in order of time, every callback that
    // falls due, including those scheduled by the callbacks themselves.
    void advance_ms(double ms) {
        const double target = clock_->now_ms() + ms;
        while (true) {
            const auto next = earliest();
            if (next == jobs_.end() || next->second.due_ms > target) {
                break;
            }
            if (next->second.due_ms > clock_->now_ms()) {
                clock_->advance_ms(next->second.due_ms - clock_->now_ms());
            }
            run(next);
        }
        clock_->advance_ms(target - clock_->now_ms());
    }
    // Runs every callback due by now.
    void run_due() { advance_ms(0); }
    // How many callbacks are still to run.
    std::size_t waiting() const { return jobs_.size(); }

private:
    struct Entry {
        double due_ms = 0;
        std::function<void()> fn;
    };
    std::map<Job, Entry>::iterator earliest() {
        // Earliest due first; of two due together, the one scheduled first.
        return std::min_element(jobs_.begin(), jobs_.end(), [](const auto& a, const auto& b) {
            return a.second.due_ms < b.second.due_ms;
        });
    }
    void run(std::map<Job, Entry>::iterator it) {
        std::function<void()> fn = std::move(it->second.fn);
        jobs_.erase(it);
        fn();
    }

    std::shared_ptr<ManualClock> clock_;
    // Carries the runs of callbacks due at once; gone with the scheduler.
    QObject context_;
    std::map<Job, Entry> jobs_;
    Job last_ = 0;
};
