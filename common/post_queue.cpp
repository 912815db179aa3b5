/*
 * Each post stores its call, then queues a drain on the owner's thread; one drain empties the
 * queue, so later ones may find nothing.
 */
#include "common/post_queue.h"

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
        // Runs with the mutex released, so the call may itself post without deadlocking.
        call();
    }
}
