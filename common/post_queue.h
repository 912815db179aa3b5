#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

// Hands calls from any thread to the thread that owns this object, in the order they were posted.
// The calls wait in a plain mutex-guarded queue, so that the race checker sees every hand-off: it
// cannot follow Qt's own event queue. Calls still waiting when the object goes are dropped; whoever
// posts must be stopped before it goes.
class PostQueue : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Thread-safe.
    void post(std::function<void()> call);

private:
    Q_INVOKABLE void drain();

    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
};
