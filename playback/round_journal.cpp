/*
 * Moves file writes off the calling thread: save, log and end only put a job into a queue that one
 * worker thread empties from the front. The mutex guards the queue and the two flags; it is
 * released while a job is written, so callers wait for the lock but not for the disk. Waiting jobs
 * may be merged, though not across the end of a round. Failures go to the callback on the worker
 * thread, and the worker then carries on with the next job.
 */
#include "playback/round_journal.h"

#include "common/store_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

// The thread is the last member declared, so the queue, mutex and conditions exist before run()
// touches them; keep it last. `on_failure` is called without a check, so it must hold a function.
RoundJournal::RoundJournal(QString round_file, QString rounds_folder,
                           std::function<void(const QString&)> on_failure)
    : round_file_(std::move(round_file)),
      rounds_folder_(std::move(rounds_folder)),
      on_failure_(std::move(on_failure)),
      thread_([this] { run(); }) {}

RoundJournal::~RoundJournal() {
    {
        // Set under the lock: otherwise the worker could test its condition, miss the change and
        // the notification, and sleep on while join() waits.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RoundJournal::save(QByteArray round_bytes) {
    push(Job{Kind::Save, false, std::move(round_bytes), {}});
}

void RoundJournal::log(QString log_name, QByteArray text, bool only_if_missing) {
    push(Job{Kind::Log, only_if_missing, std::move(text), std::move(log_name)});
}

void RoundJournal::end(QString log_name, QByteArray ending, bool remove_round_file) {
    // A save still waiting is written all the same: should the log fail, the round file must
    // hold the round as it ended.
    push(Job{Kind::End, remove_round_file, std::move(ending), std::move(log_name)});
}

void RoundJournal::push(Job job) {
    {
        std::lock_guard lock(mutex_);
        // Waiting jobs since the last end merge, so that a busy disk never falls behind: the
        // latest save replaces one still waiting and goes last, behind every log line it holds;
        // lines join the waiting lines of their log.
        auto since_end = jobs_.end();
        // Finds the first job behind the last waiting end. With [Log, End, Save, Log] it stops at
        // the Save; merging across the End could put one round's data before the removal of
        // another's file.
        while (since_end != jobs_.begin() && std::prev(since_end)->kind != Kind::End) {
            --since_end;
        }
        if (job.kind == Kind::Save) {
            const auto waiting = std::find_if(since_end, jobs_.end(),
                                              [](const Job& j) { return j.kind == Kind::Save; });
            if (waiting != jobs_.end()) {
                jobs_.erase(waiting);
            }
        } else if (job.kind == Kind::Log && !job.flag) {
            // An only-if-missing job takes no further lines, since its whole text is dropped when
            // the log exists.
            const auto lines = std::find_if(since_end, jobs_.end(), [&](const Job& j) {
                return j.kind == Kind::Log && !j.flag && j.log_name == job.log_name;
            });
            // Joining is allowed only when no other log job stands behind the one found, or the
            // new text would overtake it. A Save behind it does not matter.
            if (lines != jobs_.end() &&
                std::none_of(std::next(lines), jobs_.end(),
                             [](const Job& j) { return j.kind == Kind::Log; })) {
                lines->bytes += job.bytes;
                // No wake-up is needed: the job just extended is still queued, so the worker has
                // work already.
                return;
            }
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
}

// Jobs pushed during the wait prolong it. Calling this from `on_failure` would wait for ever,
// because the worker is busy until that callback returns.
void RoundJournal::flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void RoundJournal::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Stopping counts only once the queue is empty, so the destructor lets waiting jobs
        // finish.
        if (jobs_.empty()) {
            return;  // stopping, and everything asked for is done
        }
        // Taken out before unlocking, so push() cannot merge into a job that is being written.
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Set before unlocking: for the last job the queue is already empty, and flush() would
        // otherwise return during its write.
        busy_ = true;
        lock.unlock();
        perform(job);
        lock.lock();
        busy_ = false;
        if (jobs_.empty()) {
            idle_.notify_all();
        }
    }
}

// True means the log is there as asked, including when an existing one made the write unnecessary;
// end jobs rely on this before removing the round file.
bool RoundJournal::add_to_log(const QString& log_name, const QByteArray& text,
                              bool only_if_missing) {
    if (!QDir().mkpath(rounds_folder_)) {
        on_failure_(QStringLiteral("The round's log could not be written: the folder \"%1\" "
                                   "could not be created. The round file \"%2\" is kept.")
                        .arg(QDir::toNativeSeparators(rounds_folder_),
                             QDir::toNativeSeparators(round_file_)));
        return false;
    }
    QFile file(QDir(rounds_folder_).filePath(log_name));
    if (only_if_missing && file.exists()) {
        return true;
    }
    // Flushed at once: a crash a moment later leaves the line on disk.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(text) != text.size() ||
        !file.flush()) {
        on_failure_(QStringLiteral("The round's log could not be written: %1. The round file "
                                   "\"%2\" is kept.")
                        .arg(file.errorString(), QDir::toNativeSeparators(round_file_)));
        return false;
    }
    return true;
}

void RoundJournal::perform(const Job& job) {
    switch (job.kind) {
        case Kind::Save:
            if (Result<void> written = write_file_atomically(round_file_, job.bytes); !written) {
                on_failure_(QStringLiteral("The round could not be saved, so it cannot be resumed "
                                           "after a crash: %1")
                                .arg(written.error()));
            }
            return;
        case Kind::Log:
            add_to_log(job.log_name, job.bytes, job.flag);
            return;
        case Kind::End:
            break;
    }
    // The ending must be in the log before the round file goes. For an end job the flag means
    // removal; a round file that does not exist is no failure.
    if (!add_to_log(job.log_name, job.bytes, false) || !job.flag) {
        return;
    }
    QFile file(round_file_);
    if (file.exists() && !file.remove()) {
        on_failure_(QStringLiteral("The ended round's file \"%1\" could not be removed: %2")
                        .arg(QDir::toNativeSeparators(round_file_), file.errorString()));
    }
}
