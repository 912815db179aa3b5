#pragma once

#include "common/background.h"
#include "library/folder_walk.h"
#include "library/track.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

// The tracks of `files` in walk order (tag title, else the cleaned file name), read on the
// calling thread. `progress` is called now and then with the number of files read, and once at
// the end; returning false cancels the reading, and the result is then nullopt.
std::optional<TrackList> read_tracks(const std::vector<WalkedFile>& files, bool tag_reader_ok,
                                     const std::function<bool(std::size_t)>& progress = {});

// The same on the background pool, a slice of files a piece of work: every pool thread reads,
// and other work still gets its turn between slices. `progress` (files read so far) and `done`
// (the tracks, or nullopt once `cancel` is set) run on the pool owner's thread, unless
// `receiver` has gone.
struct TitleReading {
    std::shared_ptr<const std::vector<WalkedFile>> files;
    bool tag_reader_ok = true;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::function<void(std::size_t read)> progress;
    std::function<void(std::optional<TrackList> tracks)> done;
    std::size_t slice = 16;
};
void read_tracks_on(Background& pool, QObject* receiver, TitleReading reading);
