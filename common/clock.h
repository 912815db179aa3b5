#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>

// A monotonic clock in milliseconds, passed to what measures time so that tests can move time by
// hand instead of sleeping. Readable from any thread.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now_ms() const = 0;
    double now_seconds() const { return now_ms() / 1000.0; }
};

// The real one: never jumps when the system time is changed.
class SteadyClock final : public Clock {
public:
    double now_ms() const override {
        using namespace std::chrono;
        return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
    }
};

// Stands still until a test moves it; whole microseconds, so that sums stay exact.
class ManualClock final : public Clock {
public:
    double now_ms() const override { return static_cast<double>(micros_.load()) / 1000.0; }
    void advance_ms(double ms) { micros_ += std::llround(ms * 1000.0); }

private:
    // Far from zero, as a real monotonic clock is.
    std::atomic<std::int64_t> micros_{std::int64_t{1'000'000} * 3600};
};
