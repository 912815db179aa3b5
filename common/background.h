#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
    // Runs the calls waiting now, in order, on the owner's thread.
    Q_INVOKABLE void drain();

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
};

// Work of unbounded size (a print run, an import, a store write, the game check, opening a track)
// runs here, on a small pool of threads, and its result comes back to the thread that made this
// object through a PostQueue. A piece of work gets copies of what it needs and touches nothing
// else; only its `done` sees the program's state. Work given the same lane runs one piece at a time
// in the order given, so the writes of one file keep their order.
//
// Work given AT_ONCE never queues: it starts on a thread kept for such work, and a new one joins
// when all of them are busy, so a track opening for the next song never waits behind a game check
// or a print run, nor behind another track stuck on a slow disk.
class Background {
public:
    // The lane whose work starts at once.
    static constexpr const char* AT_ONCE = "at once";

    explicit Background(unsigned threads = 2);
    // Cancels what was handed a flag, then joins (see `join`).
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

    // A stop flag for long work: the work reads it, its owner sets it, and `cancel_all` sets every
    // flag handed out that is still held. Owner's thread only.
    std::shared_ptr<std::atomic<bool>> cancel_flag();
    // Asks all long work to stop at its next step. Owner's thread only.
    void cancel_all();
    // Runs every piece of work given, so that no write is lost (long work should have been asked
    // to stop first), joins the threads and hands back nothing more. Owner's thread; once.
    void join();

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
    // A thread of the AT_ONCE work.
    void at_once_worker();
    void start_at_once_thread();  // with mutex_ held
    void finish(std::uint64_t id);

    PostQueue posts_;
    // Owner's thread only.
    std::unordered_map<std::uint64_t, Finish> finishes_;
    std::uint64_t next_id_ = 1;
    std::vector<std::weak_ptr<std::atomic<bool>>> cancel_flags_;
    bool joined_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    // Work ready to start: no lane, or the next of its lane.
    std::deque<Job> queue_;
    // Each lane with work queued or running, and its work after that.
    std::unordered_map<std::string, std::deque<Job>> lanes_;
    unsigned running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    // The AT_ONCE work: its queue, its threads and how many of them wait for work.
    std::condition_variable at_once_wake_;
    std::deque<Job> at_once_queue_;
    std::size_t at_once_idle_ = 0;
    std::vector<std::thread> at_once_threads_;
};
