#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// A file that is a named pipe: opening it waits, as a file on a stalled network share or a
// file built to be slow would, until the test lets it through with `release`. It lets itself
// through after 3 s in any case, so a console that waits for it ends the test instead of hanging.
class StalledTrack {
public:
    explicit StalledTrack(const QString& path) : path_(QFile::encodeName(path)) {
        made_ = ::mkfifo(path_.constData(), 0600) == 0;
        writer_ = std::thread([this] { serve(); });
    }
    ~StalledTrack() {
        closing_.store(true);
        release("");
        writer_.join();
    }
    bool made() const { return made_; }
    // Writes `bytes` into the pipe for whoever opened it, and ends the file.
    void release(const QByteArray& bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!bytes_) {
            bytes_ = bytes;
        }
        wake_.notify_all();
    }
    // Ends the file, empty, for every reader that opens it from now until this object goes: for
    // code that opens a file more than once.
    void release_empty_to_all() {
        every_open_.store(true);
        release("");
    }
    // Whether the 3 s ran out before the test let the reader through.
    bool released_by_timeout() const { return timed_out_.load(); }

private:
    void serve() {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!wake_.wait_for(lock, std::chrono::seconds(3),
                                [this] { return bytes_.has_value(); })) {
                timed_out_.store(true);
                bytes_ = QByteArray("late");
            }
        }
        // Non-blocking, so a pipe that nobody opens never holds the test up.
        for (int attempt = 0; made_ && (every_open_.load() ? !closing_.load() : attempt < 500);
             ++attempt) {
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                // Small enough to fit the pipe's buffer whatever the reader does.
                const ssize_t written =
                    ::write(fd, bytes_->constData(), static_cast<size_t>(bytes_->size()));
                (void)written;
                ::close(fd);
                if (!every_open_.load()) {
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    QByteArray path_;
    bool made_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<QByteArray> bytes_;
    std::atomic<bool> timed_out_{false};
    std::atomic<bool> every_open_{false};
    std::atomic<bool> closing_{false};
    std::thread writer_;
};

#endif
