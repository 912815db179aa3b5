#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Writes the round file and the logs of ended rounds on a thread of its own, in the order they
// were asked for, so that the UI thread never waits for the disk. A save asked while an earlier
// one still waits replaces it: only the latest round matters, and the file always holds a whole
// one (it is written through a temporary file renamed over it).
class RoundJournal {
public:
    // `on_failure` runs on the journal's thread with a message for the host.
    RoundJournal(QString round_file, QString rounds_folder,
                 std::function<void(const QString&)> on_failure);
    // Finishes everything asked for, then stops.
    ~RoundJournal();
    RoundJournal(const RoundJournal&) = delete;
    RoundJournal& operator=(const RoundJournal&) = delete;

    void save(QByteArray round_bytes);
    // Writes `log_text` as `log_name` in the rounds folder, then removes the round file (unless
    // told not to). When the log cannot be written the round file stays, so nothing of the round
    // is lost.
    void end(QString log_name, QByteArray log_text, bool remove_round_file = true);
    // Returns once everything asked for before is done.
    void flush();

    const QString& round_file() const { return round_file_; }
    const QString& rounds_folder() const { return rounds_folder_; }

private:
    struct Job {
        bool is_end = false;
        bool remove_round_file = true;
        QByteArray bytes;
        QString log_name;
    };
    void run();
    void perform(const Job& job);

    const QString round_file_;
    const QString rounds_folder_;
    const std::function<void(const QString&)> on_failure_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
