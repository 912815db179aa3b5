#include "playback/game_check.h"

#include "playback/track_decoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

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

    std::atomic<bool> stop{false};
    std::atomic<std::size_t> next{0};
    std::atomic<int> running{0};
    // Set by the first worker once tracks in missing folders are reported; `skip` is written
    // before it and only read after it.
    std::atomic<bool> folders_checked{false};
    std::vector<char> skip;
};

GameCheck::GameCheck(std::vector<QString> files, int start_seconds, int play_seconds, int workers,
                     TrackFn on_track, DoneFn on_done, Priority priority)
    : shared_(std::make_shared<Shared>()) {
    shared_->files = std::move(files);
    shared_->start_seconds = start_seconds;
    shared_->play_seconds = play_seconds;
    shared_->on_track = std::move(on_track);
    shared_->on_done = std::move(on_done);
    shared_->skip.assign(shared_->files.size(), 0);
    workers = std::max(1, workers);
    shared_->running = workers;
    threads_.reserve(static_cast<std::size_t>(workers));
    for (int i = 0; i < workers; ++i) {
        std::unique_ptr<QThread> thread(
            QThread::create([shared = shared_, lead = i == 0] { work(*shared, lead); }));
        thread->start(priority == Priority::Background ? QThread::IdlePriority
                                                       : QThread::InheritPriority);
        threads_.push_back(std::move(thread));
    }
}

GameCheck::~GameCheck() {
    cancel();
    for (const std::unique_ptr<QThread>& thread : threads_) {
        thread->wait();
    }
}

void GameCheck::cancel() {
    shared_->stop.store(true);
}

bool GameCheck::finished() const {
    return shared_->running.load() == 0;
}

void GameCheck::work(Shared& s, bool lead) {
    if (lead) {
        // One look at each folder: a drive that is not plugged in shows at once, without a look
        // at each of its files.
        std::map<QString, QString> missing;  // folder -> outermost missing folder
        for (std::size_t i = 0; i < s.files.size() && !s.stop.load(); ++i) {
            const QString folder = QFileInfo(s.files[i]).absolutePath();
            auto at = missing.find(folder);
            if (at == missing.end()) {
                at = missing.emplace(folder, missing_folder_of(s.files[i])).first;
            }
            if (!at->second.isEmpty()) {
                s.skip[i] = 1;
            }
        }
        for (std::size_t i = 0; i < s.files.size() && !s.stop.load(); ++i) {
            if (s.skip[i] != 0) {
                TrackVerdict verdict;
                verdict.problem = TrackProblem::Missing;
                verdict.missing_folder = missing[QFileInfo(s.files[i]).absolutePath()];
                verdict.reason =
                    QStringLiteral("missing: \"%1\" not found").arg(verdict.missing_folder);
                s.on_track(i, verdict);
            }
        }
        s.folders_checked.store(true);
        s.folders_checked.notify_all();
    } else {
        s.folders_checked.wait(false);
    }

    for (;;) {
        if (s.stop.load()) {
            break;
        }
        const std::size_t i = s.next.fetch_add(1);
        if (i >= s.files.size()) {
            break;
        }
        if (s.skip[i] != 0) {
            continue;
        }
        const TrackVerdict verdict = check_track(s.files[i], s.start_seconds, s.play_seconds);
        if (s.stop.load()) {
            break;
        }
        s.on_track(i, verdict);
    }
    if (s.running.fetch_sub(1) == 1 && !s.stop.load() && s.on_done) {
        s.on_done();
    }
}
