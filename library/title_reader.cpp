#include "library/title_reader.h"

#include "library/titles.h"

#include <algorithm>

TitleReader::TitleReader(const std::vector<WalkedFile>& files, bool tag_reader_ok, unsigned threads)
    : files_(files), tag_reader_ok_(tag_reader_ok), titles_(files.size()) {
    const auto count = static_cast<unsigned>(
        std::min<std::size_t>(std::max(threads, 1u), std::max<std::size_t>(files.size(), 1)));
    running_ = count;
    workers_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        workers_.emplace_back([this] { work(); });
    }
}

TitleReader::~TitleReader() {
    cancel();
    workers_.clear();  // joins
}

unsigned TitleReader::default_threads() {
    // Opening files is mostly waiting on the system: a thread per core is plenty.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

void TitleReader::work() {
    for (;;) {
        if (cancelled_.load(std::memory_order_relaxed)) {
            break;
        }
        const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= files_.size()) {
            break;
        }
        const WalkedFile& file = files_[i];
        titles_[i] = track_title(file.fs_path, file.name, tag_reader_ok_);
        done_.fetch_add(1, std::memory_order_relaxed);
    }
    std::lock_guard lock(mutex_);
    if (--running_ == 0) {
        finished_cv_.notify_all();
    }
}

bool TitleReader::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    finished_cv_.wait_for(lock, timeout, [this] { return running_ == 0; });
    return running_ == 0 && !cancelled_.load() && done_.load() == files_.size();
}

std::optional<TrackList> read_tracks(const std::vector<WalkedFile>& files, bool tag_reader_ok,
                                     const std::function<bool(std::size_t)>& progress,
                                     unsigned threads) {
    TitleReader reader(files, tag_reader_ok, threads);
    while (!reader.wait_for(std::chrono::milliseconds(progress ? 40 : 1000))) {
        if (progress && !progress(reader.done())) {
            return std::nullopt;
        }
    }
    if (progress && !progress(reader.total())) {
        return std::nullopt;
    }
    TrackList tracks;
    tracks.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        tracks.push_back({files[i].path, reader.titles()[i]});
    }
    return tracks;
}
