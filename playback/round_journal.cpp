#include "playback/round_journal.h"

#include "common/store_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

RoundJournal::RoundJournal(QString round_file, QString rounds_folder,
                           std::function<void(const QString&)> on_failure)
    : round_file_(std::move(round_file)),
      rounds_folder_(std::move(rounds_folder)),
      on_failure_(std::move(on_failure)),
      thread_([this] { run(); }) {}

RoundJournal::~RoundJournal() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RoundJournal::save(QByteArray round_bytes) {
    {
        std::lock_guard lock(mutex_);
        if (!jobs_.empty() && !jobs_.back().is_end) {
            jobs_.back().bytes = std::move(round_bytes);
            return;
        }
        jobs_.push_back(Job{false, true, std::move(round_bytes), {}});
    }
    wake_.notify_all();
}

void RoundJournal::end(QString log_name, QByteArray log_text, bool remove_round_file) {
    {
        std::lock_guard lock(mutex_);
        // A save still waiting is written all the same: should the log fail, the round file must
        // hold the round as it ended.
        jobs_.push_back(Job{true, remove_round_file, std::move(log_text), std::move(log_name)});
    }
    wake_.notify_all();
}

void RoundJournal::flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void RoundJournal::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;  // stopping, and everything asked for is done
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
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

void RoundJournal::perform(const Job& job) {
    if (!job.is_end) {
        if (Result<void> written = write_file_atomically(round_file_, job.bytes); !written) {
            on_failure_(QStringLiteral("The round could not be saved, so it cannot be resumed "
                                       "after a crash: %1")
                            .arg(written.error()));
        }
        return;
    }
    if (!QDir().mkpath(rounds_folder_)) {
        on_failure_(QStringLiteral("The round's log could not be written: the folder \"%1\" "
                                   "could not be created. The round file \"%2\" is kept.")
                        .arg(QDir::toNativeSeparators(rounds_folder_),
                             QDir::toNativeSeparators(round_file_)));
        return;
    }
    const QDir folder(rounds_folder_);
    QString path = folder.filePath(job.log_name);
    const QString stem = QFileInfo(job.log_name).completeBaseName();
    for (int n = 2; QFileInfo::exists(path); ++n) {
        path = folder.filePath(QStringLiteral("%1 (%2).txt").arg(stem).arg(n));
    }
    if (Result<void> written = write_file_atomically(path, job.bytes); !written) {
        on_failure_(QStringLiteral("The round's log could not be written: %1. The round file "
                                   "\"%2\" is kept.")
                        .arg(written.error(), QDir::toNativeSeparators(round_file_)));
        return;
    }
    if (!job.remove_round_file) {
        return;
    }
    QFile file(round_file_);
    if (file.exists() && !file.remove()) {
        on_failure_(QStringLiteral("The ended round's file \"%1\" could not be removed: %2")
                        .arg(QDir::toNativeSeparators(round_file_), file.errorString()));
    }
}
