// How long measuring a whole game's loudness takes: 200 tracks of 3 to 4 minutes, MP3, M4A and
// Ogg Vorbis in turn, each over its snippet (30 s in, 42 s long, past a silent opening), on the
// background pool's two threads through two lanes, and the store written at the end. Beside it,
// in the same run, the ffmpeg program's own EBU R128 meter over the same windows, two at a time.
//
//   build/bin/loudness_bench
//
// Counters: seconds for our measure and for ffmpeg's, their ratio, and the largest difference
// between the two loudness readings (LU). The tracks are made once with the ffmpeg program in
// the system's temporary folder (24 different ones, each under several names) and kept for later
// runs.

#include "common/background.h"
#include "playback/loudness.h"
#include "playback/track_sound_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int GAME_TRACKS = 200;
constexpr int DIFFERENT_TRACKS = 24;
constexpr double START_SECONDS = 30;
constexpr double PLAY_SECONDS = 42;

bool run_ffmpeg(const QStringList& arguments, QString* log = nullptr) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
                             QStringLiteral("-y")} +
                     arguments);
    const bool ok = ffmpeg.waitForFinished(600000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
                    ffmpeg.exitCode() == 0;
    if (log) {
        *log = QString::fromUtf8(ffmpeg.readAllStandardError());
    }
    return ok;
}

// Makes one different track: stereo pink noise at its own level and length, every fifth one
// silent for its first 40 s (so its snippet moves to the sound).
bool make_track(int i, const QString& path) {
    const int seconds = 180 + (i * 7) % 61;
    const double amplitude = 0.05 + 0.45 * (i % 6) / 5.0;
    QString graph = QStringLiteral(
                        "anoisesrc=c=pink:r=44100:a=%1:d=%2:seed=%3[a];"
                        "anoisesrc=c=pink:r=44100:a=%1:d=%2:seed=%4[b];"
                        "[a][b]amerge=inputs=2")
                        .arg(amplitude)
                        .arg(seconds)
                        .arg(2 * i + 1)
                        .arg(2 * i + 2);
    if (i % 5 == 4) {
        graph += QStringLiteral(",adelay=40s:all=1");
    }
    const QStringList codecs[] = {
        {QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("192k")},
        {QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("192k")},
        {QStringLiteral("libvorbis"), QStringLiteral("-q:a"), QStringLiteral("5")},
    };
    return run_ffmpeg(QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"),
                                  QStringLiteral("-filter_complex"), graph, QStringLiteral("-t"),
                                  QString::number(seconds), QStringLiteral("-c:a")} +
                      codecs[i % 3] + QStringList{path});
}

QString extension_of(int i) {
    const char* extensions[] = {"mp3", "m4a", "ogg"};
    return QLatin1String(extensions[i % 3]);
}

// The game's 200 track paths, made on first use and kept in the temporary folder.
const std::vector<QString>& game_tracks() {
    static std::vector<QString> tracks;
    if (!tracks.empty()) {
        return tracks;
    }
    const QDir dir(QDir::temp().filePath(QStringLiteral("dorravan_loudness_bench_1")));
    QDir().mkpath(dir.path());
    std::vector<QString> different(DIFFERENT_TRACKS);
    std::vector<int> missing;
    for (int i = 0; i < DIFFERENT_TRACKS; ++i) {
        different[static_cast<std::size_t>(i)] =
            dir.filePath(QStringLiteral("source_%1.%2").arg(i).arg(extension_of(i)));
        if (!QFile::exists(different[static_cast<std::size_t>(i)])) {
            missing.push_back(i);
        }
    }
    // Two encoders at a time; each writes beside its file and renames, so a broken run leaves
    // nothing half-made.
    std::vector<std::thread> makers;
    for (int lane = 0; lane < 2; ++lane) {
        makers.emplace_back([&, lane] {
            for (std::size_t k = static_cast<std::size_t>(lane); k < missing.size(); k += 2) {
                const QString& path = different[static_cast<std::size_t>(missing[k])];
                const QString part = path + QStringLiteral(".part.") + extension_of(missing[k]);
                if (make_track(missing[k], part)) {
                    QFile::rename(part, path);
                }
            }
        });
    }
    for (std::thread& maker : makers) {
        maker.join();
    }
    for (int k = 0; k < GAME_TRACKS; ++k) {
        const int i = k % DIFFERENT_TRACKS;
        const QString path =
            dir.filePath(QStringLiteral("%1 - Track.%2").arg(k).arg(extension_of(i)));
        if (!QFile::exists(path) && !QFile::link(different[static_cast<std::size_t>(i)], path)) {
            QFile::copy(different[static_cast<std::size_t>(i)], path);
        }
        if (!QFile::exists(path)) {
            tracks.clear();
            return tracks;
        }
        tracks.push_back(path);
    }
    return tracks;
}

// The ffmpeg program's integrated loudness of [start, start + play) of `path`.
std::optional<double> ffmpeg_loudness(const QString& path, double start, double play) {
    QString log;
    if (!run_ffmpeg({QStringLiteral("-ss"), QString::number(start), QStringLiteral("-t"),
                     QString::number(play), QStringLiteral("-i"), path, QStringLiteral("-af"),
                     QStringLiteral("ebur128=peak=true"), QStringLiteral("-f"),
                     QStringLiteral("null"), QStringLiteral("-")},
                    &log)) {
        return std::nullopt;
    }
    const auto match = QRegularExpression(QStringLiteral(R"(I:\s+(-?[\d.]+) LUFS)"))
                           .match(log.mid(log.lastIndexOf(QStringLiteral("Summary:"))));
    return match.hasMatch() ? std::optional<double>(match.captured(1).toDouble()) : std::nullopt;
}

void BM_MeasureGameBesideFfmpeg(benchmark::State& state) {
    const std::vector<QString>& tracks = game_tracks();
    if (tracks.empty()) {
        state.SkipWithError("the ffmpeg program could not make the tracks");
        return;
    }
    QTemporaryDir data;
    const SnippetWindow window{START_SECONDS, PLAY_SECONDS, true};
    for (auto _ : state) {
        // Ours: what the program will do when a game is chosen.
        QElapsedTimer ours_timer;
        ours_timer.start();
        TrackSoundStore store;
        int failures = 0;
        {
            QObject receiver;
            Background pool(2);
            for (std::size_t k = 0; k < tracks.size(); ++k) {
                const QString path = tracks[k];
                pool.run<TrackMeasureOutcome>(
                    &receiver,
                    [path, window] { return measure_or_recall(path, window, std::nullopt); },
                    [&store, &failures, path](TrackMeasureOutcome outcome) {
                        if (outcome.measured) {
                            store[path].measured = *outcome.measured;
                        } else {
                            ++failures;
                        }
                    },
                    k % 2 == 0 ? "track sound A" : "track sound B");
            }
            pool.wait_until_idle();
        }
        const bool saved =
            static_cast<bool>(save_track_sound_store(data.filePath(TRACK_SOUND_FILE_NAME), store));
        const double ours = static_cast<double>(ours_timer.nsecsElapsed()) / 1e9;
        if (failures > 0 || !saved) {
            state.SkipWithError("a track could not be measured or the store not written");
            return;
        }

        // The ffmpeg program over the same windows, two processes at a time.
        QElapsedTimer peer_timer;
        peer_timer.start();
        std::vector<std::optional<double>> peer(tracks.size());
        std::vector<std::thread> lanes;
        for (std::size_t lane = 0; lane < 2; ++lane) {
            lanes.emplace_back([&, lane] {
                for (std::size_t k = lane; k < tracks.size(); k += 2) {
                    const SoundMeasure& sound = store.at(tracks[k]).measured->sound;
                    peer[k] =
                        ffmpeg_loudness(tracks[k], sound.effective_start_seconds, PLAY_SECONDS);
                }
            });
        }
        for (std::thread& lane : lanes) {
            lane.join();
        }
        const double theirs = static_cast<double>(peer_timer.nsecsElapsed()) / 1e9;

        double most_apart = 0;
        int moved = 0;
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            const SoundMeasure& sound = store.at(tracks[k]).measured->sound;
            if (!peer[k] || !sound.loudness_lufs) {
                state.SkipWithError("a loudness reading is missing");
                return;
            }
            most_apart = std::max(most_apart, std::abs(*peer[k] - *sound.loudness_lufs));
            moved += sound.effective_start_seconds > START_SECONDS ? 1 : 0;
        }
        state.SetIterationTime(ours);
        state.counters["ours_s"] = ours;
        state.counters["ffmpeg_s"] = theirs;
        state.counters["ffmpeg_over_ours"] = theirs / ours;
        state.counters["max_diff_LU"] = most_apart;
        state.counters["moved_starts"] = moved;
        state.counters["tracks"] = static_cast<double>(tracks.size());
    }
}
BENCHMARK(BM_MeasureGameBesideFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A second measure of the same game: every answer comes from the store, nothing is decoded.
void BM_RecallGame(benchmark::State& state) {
    const std::vector<QString>& tracks = game_tracks();
    if (tracks.empty()) {
        state.SkipWithError("the ffmpeg program could not make the tracks");
        return;
    }
    const SnippetWindow window{START_SECONDS, PLAY_SECONDS, true};
    std::vector<std::optional<MeasuredSound>> known(tracks.size());
    for (std::size_t k = 0; k < DIFFERENT_TRACKS; ++k) {
        TrackMeasureOutcome outcome = measure_or_recall(tracks[k], window, std::nullopt);
        if (outcome.measured) {
            known[k] = *outcome.measured;
        }
    }
    for (std::size_t k = DIFFERENT_TRACKS; k < tracks.size(); ++k) {
        known[k] = known[k % DIFFERENT_TRACKS];
        if (known[k]) {
            known[k]->file = *identify_file(tracks[k]);
        }
    }
    for (auto _ : state) {
        int decoded = 0;
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            decoded += measure_or_recall(tracks[k], window, known[k]).decoded ? 1 : 0;
        }
        state.counters["decoded"] = decoded;
    }
}
BENCHMARK(BM_RecallGame)->Unit(benchmark::kMillisecond);

}  // namespace
