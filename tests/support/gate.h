/*
 * Lets a test stop another thread at a known point: that thread blocks in wait, wait_entered tells
 * the test it has arrived, and open lets it go on. Neither flag is reset, so an opened gate stays
 * open.
 */
#pragma once

#include <condition_variable>
#include <mutex>

// Holds a piece of work until the test opens it.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void wait_entered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};
