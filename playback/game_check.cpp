#include "playback/game_check.h"

#include "playback/track_decoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace {

// What a decode at the start offset must yield: about a tenth of a second.
constexpr std::int64_t PROBE_FRAMES = 4096;

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

}  // namespace

QString minutes_seconds(long long seconds) {
    seconds = std::max(0LL, seconds);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString missing_folder_of(const QString& path) {
    QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo::exists(folder)) {
        return {};
    }
    for (;;) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder || QFileInfo::exists(parent)) {
            return native(folder);
        }
        folder = parent;
    }
}

TrackVerdict check_track(const QString& path, int start_seconds, int play_seconds) {
    start_seconds = std::max(0, start_seconds);
    play_seconds = std::max(0, play_seconds);
    TrackVerdict verdict;
    const QFileInfo info(path);
    if (!info.exists()) {
        verdict.problem = TrackProblem::Missing;
        verdict.reason = QStringLiteral("missing: \"%1\" not found").arg(native(path));
        verdict.missing_folder = missing_folder_of(path);
        return verdict;
    }
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        verdict.problem = TrackProblem::Unreadable;
        verdict.reason = QStringLiteral("unreadable: %1")
                             .arg(info.isDir() ? QStringLiteral("it is a folder, not a file")
                                               : file.errorString());
        return verdict;
    }
    file.close();

    // Opened as a track is opened for playing, so a file playback takes is ready here too.
    auto decoder = open_track(path);
    if (!decoder) {
        verdict.problem = TrackProblem::Undecodable;
        verdict.reason =
            QStringLiteral("cannot be decoded: %1").arg(decode_failure_why(path, decoder.error()));
        return verdict;
    }
    const std::int64_t rate = TrackDecoder::OUTPUT_RATE;
    const std::int64_t frames = (*decoder)->frame_count();
    const std::int64_t needed = (std::int64_t{start_seconds} + play_seconds) * rate;
    if (frames < needed) {
        verdict.problem = TrackProblem::TooShort;
        verdict.reason = QStringLiteral("%1 long, needs %2")
                             .arg(minutes_seconds(frames / rate))
                             .arg(minutes_seconds(start_seconds + play_seconds));
        return verdict;
    }
    std::vector<std::int16_t> samples(static_cast<std::size_t>(PROBE_FRAMES) *
                                      TrackDecoder::OUTPUT_CHANNELS);
    const std::int64_t start = std::int64_t{start_seconds} * rate;
    const std::int64_t wanted = std::min(PROBE_FRAMES, std::max<std::int64_t>(1, frames - start));
    if ((*decoder)->read(start, samples.data(), wanted) <= 0) {
        verdict.problem = TrackProblem::Undecodable;
        verdict.reason =
            QStringLiteral("cannot be decoded: no audio at %1").arg(minutes_seconds(start_seconds));
    }
    return verdict;
}

struct GameCheck::Shared {
    std::vector<QString> files;
    int start_seconds = 0;
    int play_seconds = 0;
    TrackFn on_track;
    DoneFn on_done;
    Loudness loudness;

    std::shared_ptr<std::atomic<bool>> stop;
    // Pieces of work not returned yet: the folder look and one per track.
    std::atomic<std::size_t> left{0};
    // Set once tracks in missing folders are reported; `skip` is written before it and only read
    // after it.
    std::atomic<bool> folders_checked{false};
    std::vector<char> skip;
};

GameCheck::GameCheck(Background& pool, std::vector<QString> files, int start_seconds,
                     int play_seconds, int workers, TrackFn on_track, DoneFn on_done,
                     Loudness loudness)
    : shared_(std::make_shared<Shared>()) {
    Shared& s = *shared_;
    s.files = std::move(files);
    s.start_seconds = start_seconds;
    s.play_seconds = play_seconds;
    s.on_track = std::move(on_track);
    s.on_done = std::move(on_done);
    s.loudness = std::move(loudness);
    s.loudness.known.resize(s.files.size());
    s.skip.assign(s.files.size(), 0);
    s.stop = pool.cancel_flag();
    s.left = s.files.size() + 1;
    // Lanes of this run only: a track of an earlier run stuck on a slow disk holds up none of it.
    static std::atomic<std::uint64_t> runs{0};
    const std::string lane = "game check " + std::to_string(++runs) + " ";
    workers = std::max(1, workers);
    // Lane 0 looks at the folders first; the tracks of other lanes wait for that look.
    pool.run(
        nullptr, [shared = shared_] { check_folders(*shared); }, {}, lane + "0");
    // A track a piece of work, but never more than a few hundred pieces: handing a big game's
    // thousands to the pool would hold up the console. A piece of several tracks still stops
    // after the track in hand.
    const auto lanes = static_cast<std::size_t>(workers);
    const std::size_t per_piece = std::max<std::size_t>(1, (s.files.size() + 255) / 256);
    for (std::size_t first = 0; first < s.files.size(); first += lanes * per_piece) {
        for (std::size_t w = 0; w < lanes && first + w < s.files.size(); ++w) {
            pool.run(
                nullptr,
                [shared = shared_, begin = first + w, lanes, per_piece] {
                    const std::size_t total = shared->files.size();
                    for (std::size_t k = 0, i = begin; k < per_piece && i < total;
                         ++k, i += lanes) {
                        check_one(*shared, i);
                    }
                },
                {}, lane + std::to_string(w));
        }
    }
}

GameCheck::~GameCheck() {
    cancel();
}

void GameCheck::cancel() {
    shared_->stop->store(true);
}

bool GameCheck::finished() const {
    return shared_->left.load() == 0;
}

void GameCheck::one_done(Shared& s) {
    if (s.left.fetch_sub(1) == 1 && !s.stop->load() && s.on_done) {
        s.on_done();
    }
}

void GameCheck::check_folders(Shared& s) {
    // One look at each folder: a drive that is not plugged in shows at once, without a look at
    // each of its files.
    std::map<QString, QString> missing;  // folder -> outermost missing folder
    for (std::size_t i = 0; i < s.files.size() && !s.stop->load(); ++i) {
        const QString folder = QFileInfo(s.files[i]).absolutePath();
        auto at = missing.find(folder);
        if (at == missing.end()) {
            at = missing.emplace(folder, missing_folder_of(s.files[i])).first;
        }
        if (!at->second.isEmpty()) {
            s.skip[i] = 1;
        }
    }
    for (std::size_t i = 0; i < s.files.size() && !s.stop->load(); ++i) {
        if (s.skip[i] != 0) {
            TrackVerdict verdict;
            verdict.problem = TrackProblem::Missing;
            verdict.missing_folder = missing[QFileInfo(s.files[i]).absolutePath()];
            verdict.reason =
                QStringLiteral("missing: \"%1\" not found").arg(verdict.missing_folder);
            s.on_track(i, verdict, std::nullopt);
        }
    }
    s.folders_checked.store(true);
    s.folders_checked.notify_all();
    one_done(s);
}

void GameCheck::check_one(Shared& s, std::size_t i) {
    // Always set by the folder look, cancelled or not, which was handed to the pool first.
    s.folders_checked.wait(false);
    if (!s.stop->load() && s.skip[i] == 0) {
        const TrackVerdict verdict = check_track(s.files[i], s.start_seconds, s.play_seconds);
        std::optional<MeasuredSound> measured;
        // A pipe or a device can be read only once: it is left for playback to read.
        if (s.loudness.measure && verdict.ready() && !s.stop->load() &&
            QFileInfo(s.files[i]).isFile()) {
            const std::optional<TrackSound>& known = s.loudness.known[i];
            const SnippetWindow window =
                window_for(known ? &*known : nullptr, s.start_seconds, s.play_seconds);
            TrackMeasureOutcome outcome = measure_or_recall(
                s.files[i], window, known ? known->measured : std::optional<MeasuredSound>{});
            if (outcome.decoded && outcome.measured) {
                measured = *outcome.measured;
            }
        }
        if (!s.stop->load()) {
            s.on_track(i, verdict, measured);
        }
    }
    one_done(s);
}
