/*
 * Pairs each walked file's path with its title, in one loop or in slices on the pool. In the
 * pooled form the workers touch only the file list and the cancel flag. Each slice's titles come
 * back to `slice_read` on the owner's thread, which alone changes the shared `Gathered`, so that
 * needs no lock. The last slice to return builds the track list and calls `done`.
 */
#include "library/title_reader.h"

#include "library/titles.h"

#include <algorithm>

std::optional<TrackList> read_tracks(const std::vector<WalkedFile>& files, bool tag_reader_ok,
                                     const std::function<bool(std::size_t)>& progress) {
    // Often enough for a progress bar that moves, rarely enough to cost nothing.
    constexpr std::size_t every = 32;
    TrackList tracks;
    tracks.reserve(files.size());
    for (const WalkedFile& file : files) {
        // The number of tracks so far is also the number of files read: 70 files report 0, 32 and
        // 64 here, then 70 after the loop.
        if (progress && tracks.size() % every == 0 && !progress(tracks.size())) {
            return std::nullopt;
        }
        tracks.push_back({file.path, track_title(file.fs_path, file.name, tag_reader_ok)});
    }
    if (progress && !progress(tracks.size())) {
        return std::nullopt;
    }
    return tracks;
}

namespace {

// What the slices hand back to; the owner's thread only.
struct Gathered {
    TitleReading reading;
    std::vector<QString> titles;
    std::size_t slices_left = 0;
    std::size_t read = 0;
    bool cancelled = false;
};

void slice_read(const std::shared_ptr<Gathered>& gathered, std::size_t begin,
                std::optional<std::vector<QString>> titles) {
    Gathered& g = *gathered;
    if (!titles) {
        g.cancelled = true;
    } else {
        // Slices may return in any order; `begin` puts each one's titles at their files' own
        // indexes, which keeps walk order.
        std::move(titles->begin(), titles->end(), g.titles.begin() + static_cast<long>(begin));
        g.read += titles->size();
        if (!g.cancelled && g.reading.progress) {
            g.reading.progress(g.read);
        }
    }
    // Cancelled slices count down too, otherwise `done` would never be called.
    if (--g.slices_left > 0) {
        return;
    }
    // The flag is read again because it may have been set after the last slice finished reading.
    if (g.cancelled || g.reading.cancel->load()) {
        g.reading.done(std::nullopt);
        return;
    }
    TrackList tracks;
    tracks.reserve(g.titles.size());
    for (std::size_t i = 0; i < g.titles.size(); ++i) {
        tracks.push_back({(*g.reading.files)[i].path, std::move(g.titles[i])});
    }
    g.reading.done(std::move(tracks));
}

}  // namespace

void read_tracks_on(Background& pool, QObject* receiver, TitleReading reading) {
    if (!reading.cancel) {
        reading.cancel = std::make_shared<std::atomic<bool>>(false);
    }
    const std::size_t total = reading.files->size();
    if (total == 0) {
        reading.done(TrackList{});
        return;
    }
    // A slice of 0 would divide by zero below and never advance the loop.
    const std::size_t slice = std::max<std::size_t>(reading.slice, 1);
    auto gathered = std::make_shared<Gathered>();
    gathered->titles.resize(total);
    // Rounded up: 100 files in slices of 16 make 7, the last holding 4.
    gathered->slices_left = (total + slice - 1) / slice;
    // Copied out before `reading` is moved from.
    const auto files = reading.files;
    const auto cancel = reading.cancel;
    const bool tag_reader_ok = reading.tag_reader_ok;
    gathered->reading = std::move(reading);
    for (std::size_t begin = 0; begin < total; begin += slice) {
        const std::size_t end = std::min(total, begin + slice);
        pool.run<std::optional<std::vector<QString>>>(
            receiver,
            [files, cancel, tag_reader_ok, begin, end]() -> std::optional<std::vector<QString>> {
                std::vector<QString> titles;
                titles.reserve(end - begin);
                for (std::size_t i = begin; i < end; ++i) {
                    if (cancel->load(std::memory_order_relaxed)) {
                        return std::nullopt;
                    }
                    const WalkedFile& file = (*files)[i];
                    titles.push_back(track_title(file.fs_path, file.name, tag_reader_ok));
                }
                return titles;
            },
            [gathered, begin](std::optional<std::vector<QString>> titles) {
                slice_read(gathered, begin, std::move(titles));
            });
    }
}
