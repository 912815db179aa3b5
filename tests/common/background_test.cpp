// The background pool: results come back on the owner's thread, one lane's work keeps its order,
// and nothing reaches a receiver that has gone.

#include "common/background.h"
#include "tests/support/fixture.h"
#include "tests/support/gate.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The worker writes ran_on, so it is atomic; done_on and result are plain because the done
// callback writes them on this thread, inside wait_until_idle().
TEST(BackgroundTest, WorkRunsOffTheOwnersThreadAndItsResultComesBackOnIt) {
    Background pool(2);
    QThread* const owner = QThread::currentThread();
    std::atomic<QThread*> ran_on = nullptr;
    QThread* done_on = nullptr;
    int result = 0;
    pool.run<int>(
        nullptr,
        [&] {
            ran_on = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            done_on = QThread::currentThread();
            result = value;
        });
    // This cannot race with a quick worker: work counts as busy until its done has run here, and
    // this thread has not yet given it the chance.
    EXPECT_TRUE(pool.busy());
    pool.wait_until_idle();
    EXPECT_FALSE(pool.busy());
    EXPECT_NE(ran_on.load(), owner);
    EXPECT_EQ(done_on, owner);
    EXPECT_EQ(result, 42);
}

TEST(BackgroundTest, ResultsArriveThroughTheEventLoopWithoutAnyoneWaiting) {
    Background pool(1);
    bool done = false;
    pool.run(
        nullptr, [] {}, [&] { done = true; });
    EXPECT_TRUE(wait_until([&] { return done; }));
    EXPECT_FALSE(pool.busy());
}

TEST(BackgroundTest, OneLanesWorkRunsOneAtATimeInTheOrderGivenWhileOtherWorkGoesOn) {
    // With the first write held at the gate, two threads stay free. They could take "library 2"
    // and "library 3" at once if the lane did not hold them back.
    Background pool(3);
    Gate first_write;
    std::mutex mutex;
    std::vector<std::string> order;
    // Takes the lock because notes come from pool threads while this thread reads the list further
    // down.
    const auto note = [&](const std::string& what) {
        std::lock_guard lock(mutex);
        order.push_back(what);
    };
    pool.run(
        nullptr,
        [&] {
            first_write.wait();
            note("library 1");
        },
        {}, "library");
    pool.run(
        nullptr, [&] { note("library 2"); }, {}, "library");
    pool.run(
        nullptr, [&] { note("library 3"); }, {}, "library");
    // Returns once the first write is inside the gate, so the lane is known to be occupied before
    // the "cards" work is given.
    first_write.wait_entered();
    // Free threads take other work while the lane waits for its first write.
    std::atomic<bool> other_done = false;
    pool.run(
        nullptr, [&] { other_done = true; }, {}, "cards");
    EXPECT_TRUE(wait_until([&] { return other_done.load(); }));
    {
        // The "cards" work has run by now, so a thread was free, and an empty list shows that the
        // lane itself held the later writes.
        std::lock_guard lock(mutex);
        EXPECT_TRUE(order.empty());
    }
    first_write.open();
    pool.wait_until_idle();
    EXPECT_EQ(order, (std::vector<std::string>{"library 1", "library 2", "library 3"}));
}

TEST(BackgroundTest, AReceiverGoneBeforeTheResultCameBackHearsNothing) {
    Background pool(1);
    auto receiver = std::make_unique<QObject>();
    bool heard = false;
    bool other_heard = false;
    // Both pieces of work may already be over when the receiver goes, but their dones are still
    // due on this thread. The second, tied to no receiver, proves that results were delivered at
    // all.
    pool.run(
        receiver.get(), [] {}, [&] { heard = true; });
    pool.run(
        nullptr, [] {}, [&] { other_heard = true; });
    receiver.reset();
    pool.wait_until_idle();
    EXPECT_FALSE(heard);
    EXPECT_TRUE(other_heard);
}

TEST(BackgroundTest, WaitingForALaneWaitsForItsWritesOnly) {
    // One thread sits at the "cards" gate and the other serves "library". The gate opens only
    // after wait_for_lane(), so waiting for the whole pool there would hang.
    Background pool(2);
    Gate other;
    std::atomic<int> written = 0;
    pool.run(
        nullptr, [&other] { other.wait(); }, {}, "cards");
    other.wait_entered();
    for (int i = 0; i < 3; ++i) {
        pool.run(
            nullptr,
            [&written] {
                // The three writes take at least 15 ms one after another, so a wait that returned
                // early would find fewer than 3 written.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ++written;
            },
            {}, "library");
    }
    pool.wait_for_lane("library");
    EXPECT_EQ(written.load(), 3);
    other.open();
    // The pool is declared first and so destroyed last; the gate and counter its work refers to go
    // before it, and the work must be over by then.
    pool.wait_until_idle();
}

TEST(BackgroundTest, WorkThatADoneStartsIsWaitedForToo) {
    Background pool(2);
    std::vector<int> steps;
    // The second run() is called from a done, on this thread, while wait_until_idle() is under
    // way. The wait must look again after each done, or steps would end as {1}.
    pool.run<int>(
        nullptr, [] { return 1; },
        [&](int first) {
            steps.push_back(first);
            pool.run<int>(
                nullptr, [] { return 2; }, [&](int second) { steps.push_back(second); });
        });
    pool.wait_until_idle();
    EXPECT_EQ(steps, (std::vector<int>{1, 2}));
}

TEST(BackgroundTest, GoingAwayFinishesEveryPieceOfWorkButHandsBackNothing) {
    // These live outside the inner block because work still running in the pool's destructor
    // writes to them.
    Gate running;
    std::atomic<bool> finished = false;
    std::atomic<bool> queued_ran = false;
    bool heard = false;
    std::thread opener;
    {
        // A single thread keeps the second piece of work queued behind the gate when the pool goes
        // away.
        Background pool(1);
        pool.run(
            nullptr,
            [&] {
                running.wait();
                finished = true;
            },
            [&] { heard = true; });
        pool.run(
            nullptr, [&] { queued_ran = true; }, [&] { heard = true; });
        running.wait_entered();
        // This thread will be held in the pool's destructor, so another one has to open the gate,
        // 20 ms later.
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            running.open();
        });
    }
    opener.join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(queued_ran);
    // Gives a done that was wrongly left in the event queue its chance to run and be noticed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(heard);
}

// A track opening for the next song starts at once, whatever the pool is busy with, and a track
// stuck on a slow disk holds up none opened after it.
TEST(BackgroundTest, WorkGivenAtOnceNeverWaitsBehindOtherWorkNorBehindItself) {
    // The only pool thread is taken by the long work, so work given AT_ONCE cannot depend on it
    // becoming free.
    Background pool(1);
    Gate long_work;
    Gate stuck_open;
    pool.run(nullptr, [&] { long_work.wait(); }, {});
    pool.run(
        nullptr, [] {}, {}, "library");  // queued behind the long work
    long_work.wait_entered();
    pool.run(
        nullptr, [&] { stuck_open.wait(); }, {}, Background::AT_ONCE);
    stuck_open.wait_entered();
    int opened = 0;
    for (int i = 0; i < 3; ++i) {
        bool done = false;
        pool.run<int>(
            nullptr, [i] { return i; },
            [&](int which) {
                opened += which;
                done = true;
            },
            Background::AT_ONCE);
        EXPECT_TRUE(wait_until([&] { return done; })) << i;
    }
    EXPECT_EQ(opened, 0 + 1 + 2);
    // Both gates must open before the idle wait, which would otherwise not end.
    long_work.open();
    stuck_open.open();
    pool.wait_until_idle();
    EXPECT_FALSE(pool.busy());
}

// Closing asks every long piece of work to stop through the flag it was handed; a flag whose
// work is over is let go.
TEST(BackgroundTest, CancellingAllSetsEveryFlagStillHeldAndWorkStopsAtItsNextStep) {
    Background pool(2);
    auto first = pool.cancel_flag();
    auto second = pool.cancel_flag();
    // The returned pointer is a temporary that dies with this statement. The weak one expires at
    // once only if the pool keeps no owning reference.
    std::weak_ptr<std::atomic<bool>> let_go = pool.cancel_flag();
    EXPECT_TRUE(let_go.expired());
    std::atomic<int> steps = 0;
    pool.run(nullptr,
             [&steps, stop = first] {
                 while (!stop->load()) {
                     ++steps;
                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                 }
             },
             {});
    // Waits for the first step, so that cancelling interrupts a loop already running.
    EXPECT_TRUE(wait_until([&] { return steps.load() > 0; }));
    EXPECT_FALSE(first->load());
    pool.cancel_all();
    EXPECT_TRUE(first->load());
    EXPECT_TRUE(second->load());
    pool.join();  // returns: the loop saw its flag
    EXPECT_GT(steps.load(), 0);
    // A second join, as the pool's own end does, is harmless.
    pool.join();
}

}  // namespace
