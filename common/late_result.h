#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// The one way to tell a result that arrives too late from one still wanted: a track that opens, a
// game-check verdict, a countdown tick, what the background pool hands back. Whoever starts such
// work takes a ticket from the guard of what the work is for; starting anew, or moving on, makes
// every earlier ticket stale, and the result of a stale ticket is dropped unseen.
//
// A ticket holds its guard's state by shared pointer, so a worker may ask whether it is still
// wanted from any thread, even after the guard itself has gone.
class LateGuard;

class LateTicket {
public:
    // A ticket from no guard: never current.
    LateTicket() = default;
    // Whether nothing has moved on since this ticket was taken. Thread-safe.
    bool current() const { return state_ && state_->load(std::memory_order_acquire) == serial_; }
    explicit operator bool() const { return current(); }
    std::uint64_t serial() const { return serial_; }

private:
    friend class LateGuard;
    LateTicket(std::shared_ptr<const std::atomic<std::uint64_t>> state, std::uint64_t serial)
        : state_(std::move(state)), serial_(serial) {}

    std::shared_ptr<const std::atomic<std::uint64_t>> state_;
    std::uint64_t serial_ = 0;
};

class LateGuard {
public:
    LateGuard() = default;
    LateGuard(const LateGuard&) = delete;
    LateGuard& operator=(const LateGuard&) = delete;

    // A new ticket; every ticket taken before it is stale from now on.
    LateTicket issue() {
        const std::uint64_t next = state_->load(std::memory_order_relaxed) + 1;
        state_->store(next, std::memory_order_release);
        return {state_, next};
    }
    // Every ticket taken so far is stale; no new one is current until the next `issue`.
    void move_on() { state_->fetch_add(1, std::memory_order_acq_rel); }
    // The ticket now current, if one was issued and nothing moved on since.
    bool is_current(const LateTicket& ticket) const { return ticket.current(); }

private:
    std::shared_ptr<std::atomic<std::uint64_t>> state_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
};
