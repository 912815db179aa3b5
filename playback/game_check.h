#pragma once

#include "common/background.h"
#include "playback/track_sound_store.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Why a track cannot play its snippet, if it cannot.
enum class TrackProblem { None, Missing, Unreadable, Undecodable, TooShort };

struct TrackVerdict {
    TrackProblem problem = TrackProblem::None;
    // What the host reads in the row's tooltip; empty for a ready track.
    QString reason;
    // For a track whose folder is gone: the outermost folder of its path that is missing (the
    // drive or the imported folder), in native separators.
    QString missing_folder;

    bool ready() const { return problem == TrackProblem::None; }
};

// "m:ss"
QString minutes_seconds(long long seconds);

// Whether `path` can play a snippet of `play_seconds` starting `start_seconds` in, the way
// playback would open it: the file exists and reads, the playback decoder opens it, its stated
// length covers the snippet, and audio decodes at the start. Only the container's header and a
// short stretch at the start are decoded, never the whole file.
TrackVerdict check_track(const QString& path, int start_seconds, int play_seconds);

// The outermost missing folder above `path` (its own folder or one further up), or empty when
// the folder holding it exists.
QString missing_folder_of(const QString& path);

// Checks a list of files on the background pool, one track a piece of work, so a print run or a
// store write never waits for the whole check. The work reads only the list it was given and
// reports each verdict through `on_track` (on a pool thread, in any order); `on_done` follows the
// last verdict. Files in a folder that is missing are reported first, all at once. After `cancel`
// (or the pool's `cancel_all`) nothing more is reported. At most `workers` tracks are checked at
// once: one leaves the other core to the audio and the console during a show.
//
// With `measure` on, a track that is ready is also measured for even loudness over the window it
// plays, unless the store's copy in `known` already holds that measure for the file as it is;
// a measure taken anew comes with its verdict, for the store.
struct GameCheckLoudness {
    bool measure = false;
    // By file index: what the store holds of each track, if anything.
    std::vector<std::optional<TrackSound>> known;
};

class GameCheck {
public:
    using TrackFn = std::function<void(std::size_t index, const TrackVerdict& verdict,
                                       const std::optional<MeasuredSound>& measured)>;
    using DoneFn = std::function<void()>;
    using Loudness = GameCheckLoudness;

    GameCheck(Background& pool, std::vector<QString> files, int start_seconds, int play_seconds,
              int workers, TrackFn on_track, DoneFn on_done, Loudness loudness = {});
    // Cancels; a track in hand is finished on the pool and its report dropped.
    ~GameCheck();
    GameCheck(const GameCheck&) = delete;
    GameCheck& operator=(const GameCheck&) = delete;

    void cancel();
    // Every piece of work has returned (after finishing or being cancelled).
    bool finished() const;

private:
    struct Shared;
    static void check_folders(Shared& s);
    static void check_one(Shared& s, std::size_t index);
    static void one_done(Shared& s);

    std::shared_ptr<Shared> shared_;
};
