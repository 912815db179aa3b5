#include "common/background.h"

#include <algorithm>

void PostQueue::post(std::function<void()> call) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void PostQueue::drain() {
    // Only the calls waiting now: each call posted meanwhile has a drain of its own queued, so a
    // steady stream of posts never keeps the owner's thread from its other events.
    std::size_t waiting = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting = calls_.size();
    }
    for (; waiting > 0; --waiting) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (calls_.empty()) {
                return;
            }
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call();
    }
}

Background::Background(unsigned threads) {
    threads_.reserve(std::max(threads, 1U));
    for (unsigned i = 0; i < std::max(threads, 1U); ++i) {
        threads_.emplace_back([this] { worker(); });
    }
    // One waits from the start: the first track opened does not pay for a new thread.
    std::lock_guard<std::mutex> lock(mutex_);
    start_at_once_thread();
}

Background::~Background() {
    cancel_all();
    join();
}

std::shared_ptr<std::atomic<bool>> Background::cancel_flag() {
    std::erase_if(cancel_flags_,
                  [](const std::weak_ptr<std::atomic<bool>>& flag) { return flag.expired(); });
    auto flag = std::make_shared<std::atomic<bool>>(false);
    cancel_flags_.push_back(flag);
    return flag;
}

void Background::cancel_all() {
    for (const std::weak_ptr<std::atomic<bool>>& held : cancel_flags_) {
        if (const std::shared_ptr<std::atomic<bool>> flag = held.lock()) {
            flag->store(true);
        }
    }
    cancel_flags_.clear();
}

void Background::join() {
    if (joined_) {
        return;
    }
    joined_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    at_once_wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
    // No new AT_ONCE thread starts once stopping: submit runs on this thread only.
    for (std::thread& thread : at_once_threads_) {
        thread.join();
    }
}

void Background::start_at_once_thread() {
    ++at_once_idle_;
    at_once_threads_.emplace_back([this] { at_once_worker(); });
}

void Background::submit(QObject* receiver, std::function<void()> work, std::function<void()> done,
                        const std::string& lane) {
    const std::uint64_t id = next_id_++;
    finishes_[id] = Finish{receiver != nullptr, QPointer<QObject>(receiver), std::move(done)};
    if (lane == AT_ONCE) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            at_once_queue_.push_back(Job{id, {}, std::move(work)});
            if (at_once_idle_ < at_once_queue_.size() && !stopping_) {
                start_at_once_thread();
            }
        }
        at_once_wake_.notify_all();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Job job{id, lane, std::move(work)};
        if (lane.empty()) {
            queue_.push_back(std::move(job));
        } else if (const auto waiting = lanes_.find(lane); waiting != lanes_.end()) {
            // The lane has work queued or running: this waits for it.
            waiting->second.push_back(std::move(job));
        } else {
            lanes_.emplace(lane, std::deque<Job>{});
            queue_.push_back(std::move(job));
        }
    }
    wake_.notify_all();
}

void Background::at_once_worker() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Counted idle by whoever started this thread, or by the loop's last turn.
        at_once_wake_.wait(lock, [this] { return !at_once_queue_.empty() || stopping_; });
        if (at_once_queue_.empty()) {
            --at_once_idle_;
            return;
        }
        --at_once_idle_;
        Job job = std::move(at_once_queue_.front());
        at_once_queue_.pop_front();
        ++running_;
        lock.unlock();
        job.work();
        lock.lock();
        --running_;
        ++at_once_idle_;
        const std::uint64_t id = job.id;
        posts_.post([this, id] { finish(id); });
        idle_.notify_all();
    }
}

void Background::worker() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The queue holds at most one job of each lane, its next: a lane's jobs start in order,
        // one at a time, and the rest of a long lane is never looked through.
        wake_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (queue_.empty()) {
            return;
        }
        Job job = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        job.work();
        lock.lock();
        --running_;
        if (!job.lane.empty()) {
            const auto lane = lanes_.find(job.lane);
            if (lane->second.empty()) {
                lanes_.erase(lane);
            } else {
                queue_.push_back(std::move(lane->second.front()));
                lane->second.pop_front();
                wake_.notify_one();
            }
        }
        const std::uint64_t id = job.id;
        posts_.post([this, id] { finish(id); });
        idle_.notify_all();
    }
}

void Background::finish(std::uint64_t id) {
    const auto found = finishes_.find(id);
    if (found == finishes_.end()) {
        return;
    }
    Finish finish = std::move(found->second);
    finishes_.erase(found);
    if (finish.has_receiver && finish.receiver.isNull()) {
        return;
    }
    if (finish.done) {
        finish.done();
    }
}

void Background::wait_for_lane(const std::string& lane) {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [&] { return lanes_.count(lane) == 0; });
}

void Background::wait_until_idle() {
    while (busy()) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            idle_.wait(lock, [this] {
                return stopping_ || (queue_.empty() && at_once_queue_.empty() && running_ == 0);
            });
        }
        posts_.drain();
    }
}
