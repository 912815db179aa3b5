#pragma once

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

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
    // Runs every call waiting now, on the owner's thread.
    Q_INVOKABLE void drain();

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
};

// Work of unbounded size (a print run, an import, a store write) runs here, on a small pool of
// threads, and its result comes back to the thread that made this object through a PostQueue. A
// piece of work gets copies of what it needs and touches nothing else; only its `done` sees the
// program's state. Work given the same lane runs one piece at a time in the order given, so the
// writes of one file keep their order.
class Background {
public:
    explicit Background(unsigned threads = 2);
    // Runs every piece of work given, so that no write is lost (whoever started long work must
    // have asked it to stop), and hands back nothing more.
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Runs `work` on the pool; `done` then gets its result on the owner's thread, unless
    // `receiver` has gone by then.
    template <class R>
    void run(QObject* receiver, std::function<R()> work, std::function<void(R)> done,
             const std::string& lane = {}) {
        auto result = std::make_shared<std::optional<R>>();
        submit(
            receiver, [result, work = std::move(work)] { result->emplace(work()); },
            [result, done = std::move(done)] { done(std::move(**result)); }, lane);
    }
    void run(QObject* receiver, std::function<void()> work, std::function<void()> done,
             const std::string& lane = {}) {
        submit(receiver, std::move(work), std::move(done), lane);
    }

    // Hands `call` to the owner's thread. Thread-safe.
    void post(std::function<void()> call) { posts_.post(std::move(call)); }

    // True while some work has not yet handed back its result. Owner's thread only.
    bool busy() const { return !finishes_.empty(); }
    // Blocks until no work of `lane` is queued or running; hands nothing back. For a step that
    // must follow the lane's writes, such as removing the file they write.
    void wait_for_lane(const std::string& lane);
    // Blocks until every piece of work has run and handed back, including work that a `done`
    // starts. For shutdown, tests and benchmarks: never while a show runs.
    void wait_until_idle();

private:
    struct Job {
        std::uint64_t id = 0;
        std::string lane;
        std::function<void()> work;
    };
    struct Finish {
        bool has_receiver = false;
        QPointer<QObject> receiver;
        std::function<void()> done;
    };

    void submit(QObject* receiver, std::function<void()> work, std::function<void()> done,
                const std::string& lane);
    void worker();
    void finish(std::uint64_t id);

    PostQueue posts_;
    // Owner's thread only.
    std::unordered_map<std::uint64_t, Finish> finishes_;
    std::uint64_t next_id_ = 1;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    std::set<std::string> busy_lanes_;
    unsigned running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
