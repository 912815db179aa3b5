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
    for (;;) {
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
}

Background::~Background() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void Background::submit(QObject* receiver, std::function<void()> work, std::function<void()> done,
                        const std::string& lane) {
    const std::uint64_t id = next_id_++;
    finishes_[id] = Finish{receiver != nullptr, QPointer<QObject>(receiver), std::move(done)};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(Job{id, lane, std::move(work)});
    }
    wake_.notify_all();
}

void Background::worker() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The first job whose lane is free: a lane's jobs start in order, one at a time.
        auto next = queue_.end();
        wake_.wait(lock, [&] {
            next = std::find_if(queue_.begin(), queue_.end(), [&](const Job& job) {
                return job.lane.empty() || busy_lanes_.count(job.lane) == 0;
            });
            return next != queue_.end() || (stopping_ && queue_.empty());
        });
        if (next == queue_.end()) {
            return;
        }
        Job job = std::move(*next);
        queue_.erase(next);
        if (!job.lane.empty()) {
            busy_lanes_.insert(job.lane);
        }
        ++running_;
        lock.unlock();
        job.work();
        lock.lock();
        --running_;
        if (!job.lane.empty()) {
            busy_lanes_.erase(job.lane);
            wake_.notify_all();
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
    idle_.wait(lock, [&] {
        return busy_lanes_.count(lane) == 0 &&
               std::none_of(queue_.begin(), queue_.end(),
                            [&](const Job& job) { return job.lane == lane; });
    });
}

void Background::wait_until_idle() {
    while (busy()) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            idle_.wait(lock, [this] { return stopping_ || (queue_.empty() && running_ == 0); });
        }
        posts_.drain();
    }
}
