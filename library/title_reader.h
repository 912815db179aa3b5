#pragma once

#include "library/folder_walk.h"
#include "library/track.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Works out the track titles of walked files (tag title, else the cleaned file name) on worker
// threads. Each file is opened by one worker only; the results come back in the files' order,
// whatever order the workers finish in. `files` must outlive the reader.
class TitleReader {
public:
    TitleReader(const std::vector<WalkedFile>& files, bool tag_reader_ok,
                unsigned threads = default_threads());
    // Stops the workers after the file each is reading, and waits for them.
    ~TitleReader();
    TitleReader(const TitleReader&) = delete;
    TitleReader& operator=(const TitleReader&) = delete;

    std::size_t total() const { return files_.size(); }
    // Files read so far.
    std::size_t done() const { return done_.load(std::memory_order_relaxed); }
    // Waits until every file is read or `timeout` has passed; true once every file is read.
    bool wait_for(std::chrono::milliseconds timeout);
    void cancel() { cancelled_.store(true); }
    // The titles in file order; only once wait_for has returned true.
    const std::vector<QString>& titles() const { return titles_; }

    static unsigned default_threads();

private:
    void work();

    const std::vector<WalkedFile>& files_;
    const bool tag_reader_ok_;
    std::vector<QString> titles_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> done_{0};
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable finished_cv_;
    unsigned running_ = 0;  // guarded by mutex_
    std::vector<std::jthread> workers_;
};

// The tracks of `files` in walk order. `progress` is called on the calling thread with the number
// of files read, now and then while reading and once at the end; returning false cancels the
// reading, and the result is then nullopt.
std::optional<TrackList> read_tracks(const std::vector<WalkedFile>& files, bool tag_reader_ok,
                                     const std::function<bool(std::size_t)>& progress = {},
                                     unsigned threads = TitleReader::default_threads());
