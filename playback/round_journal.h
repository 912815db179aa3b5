#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Writes the round file and the rounds' logs on a thread of its own, in the order they were asked
// for, so that the UI thread never waits for the disk. A save asked while an earlier one still
// waits replaces it: only the latest round matters, and the file always holds a whole one (it is
// written through a temporary file renamed over it). A log only ever grows, by whole lines, each
// added and flushed before the round file that holds its event is written.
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
    // Adds `text` at the end of the log `log_name` in the rounds folder, making both as needed.
    // With `only_if_missing`, writes it only when there is no such log yet.
    void log(QString log_name, QByteArray text, bool only_if_missing = false);
    // Adds `ending` to the log, then removes the round file (unless told not to). When the log
    // cannot be written the round file stays, so nothing of the round is lost.
    void end(QString log_name, QByteArray ending, bool remove_round_file = true);
    // Returns once everything asked for before is done.
    void flush();

    const QString& round_file() const { return round_file_; }
    const QString& rounds_folder() const { return rounds_folder_; }

private:
    enum class Kind { Save, Log, End };
    struct Job {
        Kind kind = Kind::Save;
        // Log: only when the log is missing; end: remove the round file.
        bool flag = false;
        QByteArray bytes;
        QString log_name;
    };
    void push(Job job);
    void run();
    void perform(const Job& job);
    bool add_to_log(const QString& log_name, const QByteArray& text, bool only_if_missing);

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
