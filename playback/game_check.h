#pragma once

#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QThread;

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

// Checks a list of files on worker threads. The workers read only the list they were given and
// report each verdict through `on_track` (on a worker thread, in any order); `on_done` follows
// the last verdict. Files in a folder that is missing are reported first, all at once. After
// `cancel` nothing more is reported; the destructor cancels and waits for the workers.
// In the background, the workers run only on processor time nothing else wants: during a show,
// the audio and the console come first.
class GameCheck {
public:
    using TrackFn = std::function<void(std::size_t index, const TrackVerdict& verdict)>;
    using DoneFn = std::function<void()>;
    enum class Priority { Normal, Background };

    GameCheck(std::vector<QString> files, int start_seconds, int play_seconds, int workers,
              TrackFn on_track, DoneFn on_done, Priority priority = Priority::Normal);
    ~GameCheck();
    GameCheck(const GameCheck&) = delete;
    GameCheck& operator=(const GameCheck&) = delete;

    void cancel();
    // Every worker has returned (after finishing or being cancelled).
    bool finished() const;

private:
    struct Shared;
    static void work(Shared& s, bool lead);

    std::shared_ptr<Shared> shared_;
    std::vector<std::unique_ptr<QThread>> threads_;
};
