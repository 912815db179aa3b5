// The game check over 200 real tracks (MP3, M4A, OGG and WAV, three and a half minutes each):
// how long it takes, and how late snippet expiries land while it runs beside a playing song.
// The four tracks are made once per run with the ffmpeg program; the 200 files are hard links
// to them, so the disk holds four tracks' worth.
#include "app/startup.h"
#include "playback/game_check.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"
#include "tests/support/scripted_dialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

// Measures the game check in three ways over one shared set of generated tracks: whole checks on a
// pool, a single track on the calling thread, and repeated checks inside a started console that is
// playing songs. The track set is built on first use and kept for the rest of the process; each
// benchmark stops with an error when it comes back empty. The first two time the work itself,
// while the last reports its findings through counters, with the event loop driven by hand between
// polls.
constexpr int TRACKS = 200;

// Succeeds only if ffmpeg starts, ends normally with code 0 within ten minutes and leaves the file
// behind. The source is 210 s of noise with a fixed seed, so each kind encodes the same sound.
bool make_track(const QString& out, const QStringList& codec) {
    QStringList args = {QStringLiteral("-hide_banner"),
                        QStringLiteral("-loglevel"),
                        QStringLiteral("error"),
                        QStringLiteral("-y"),
                        QStringLiteral("-f"),
                        QStringLiteral("lavfi"),
                        QStringLiteral("-i"),
                        QStringLiteral("anoisesrc=d=210:c=pink:r=44100:a=0.3:seed=1"),
                        QStringLiteral("-ac"),
                        QStringLiteral("2"),
                        QStringLiteral("-metadata"),
                        QStringLiteral("title=Bench")};
    // ffmpeg applies options to the file named after them, so the codec options must stand between
    // the input and the output path.
    args += codec;
    args << out;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    return ffmpeg.waitForFinished(600000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0 && QFile::exists(out);
}

// 200 track files, 50 of each kind, or empty when ffmpeg could not make them.
const std::vector<QString>& bench_tracks() {
    // Static, so the files outlive the benchmark that first asks for them; the directory is
    // removed when the process ends.
    static QTemporaryDir dir;
    static std::vector<QString> files;
    // A failed attempt leaves this list empty, so the next caller tries again.
    if (!files.empty()) {
        return files;
    }
    struct Kind {
        QString suffix;
        QStringList codec;
    };
    const std::vector<Kind> kinds = {
        {QStringLiteral("mp3"),
         {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
          QStringLiteral("192k")}},
        {QStringLiteral("m4a"),
         {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
          QStringLiteral("256k")}},
        {QStringLiteral("ogg"),
         {QStringLiteral("-c:a"), QStringLiteral("libvorbis"), QStringLiteral("-q:a"),
          QStringLiteral("5")}},
        {QStringLiteral("wav"), {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}},
    };
    std::vector<QString> sources;
    for (const Kind& kind : kinds) {
        const QString source = dir.filePath(QStringLiteral("source.") + kind.suffix);
        if (!make_track(source, kind.codec)) {
            return files;
        }
        sources.push_back(source);
    }
    QDir(dir.path()).mkpath(QStringLiteral("Game"));
    std::vector<QString> made;
    for (int i = 0; i < TRACKS; ++i) {
        // Kinds alternate rather than forming blocks: 0 is MP3, 1 M4A, 2 OGG, 3 WAV, 4 MP3 again.
        // The single-track benchmark relies on the first four being one of each. Track 7 takes
        // source 7 % 4 = 3 and becomes track007.wav.
        const QString& source = sources[static_cast<std::size_t>(i) % sources.size()];
        const QString path = dir.filePath(QStringLiteral("Game/track%1.%2")
                                              .arg(i, 3, 10, QLatin1Char('0'))
                                              .arg(QFileInfo(source).suffix()));
        std::error_code error;
        // Hard links work only within one file system, which holds because the sources and the
        // links share the temporary directory.
        std::filesystem::create_hard_link(QFile::encodeName(source).toStdString(),
                                          QFile::encodeName(path).toStdString(), error);
        if (error) {
            return files;
        }
        made.push_back(path);
    }
    // Published only when all the links exist, so callers see either the full set or nothing.
    files = std::move(made);
    return files;
}

// One whole check of the 200 tracks with the console's default snippet (30 s in, 42 s long).
void BM_GameCheckOf200Tracks(benchmark::State& state) {
    const std::vector<QString>& files = bench_tracks();
    if (files.empty()) {
        state.SkipWithError("could not make the tracks with ffmpeg");
        return;
    }
    const int workers = static_cast<int>(state.range(0));
    int not_ready = 0;
    // std::clock counts the whole process, so work done on the pool's threads is included.
    const std::clock_t cpu_before = std::clock();
    for (auto _ : state) {
        // The callbacks hold these by reference, so they are declared before the pool and the
        // check and are destroyed after them.
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        // Restarted for each check, so the counter shows the last check's figure and not a sum.
        not_ready = 0;
        Background pool(2);
        GameCheck check(
            pool, files, 30, 42, workers,
            [&](std::size_t, const TrackVerdict& verdict, const std::optional<MeasuredSound>&) {
                std::lock_guard lock(mutex);
                not_ready += verdict.ready() ? 0 : 1;
            },
            [&] {
                std::lock_guard lock(mutex);
                done = true;
                // Notified with the mutex held, so the waiting thread cannot move on and destroy
                // the condition variable during this call.
                finished.notify_all();
            });
        std::unique_lock lock(mutex);
        // The predicate also covers a check that finished before the wait began.
        finished.wait(lock, [&] { return done; });
    }
    state.counters["not_ready"] = not_ready;
    // Processor time of all threads per check: what the check costs on an idle machine.
    state.counters["cpu_s_per_check"] = static_cast<double>(std::clock() - cpu_before) /
                                        CLOCKS_PER_SEC / static_cast<double>(state.iterations());
}
// Real time is used because the benchmark's own thread mostly sleeps while the check runs.
BENCHMARK(BM_GameCheckOf200Tracks)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One track of each kind (0 MP3, 1 M4A, 2 OGG, 3 WAV), checked on this thread.
void BM_CheckOneTrack(benchmark::State& state) {
    const std::vector<QString>& files = bench_tracks();
    if (files.empty()) {
        state.SkipWithError("could not make the tracks with ffmpeg");
        return;
    }
    const QString& path = files[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(QFileInfo(path).suffix().toStdString());
    for (auto _ : state) {
        benchmark::DoNotOptimize(check_track(path, 30, 42));
    }
}
BENCHMARK(BM_CheckOneTrack)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Runs the event loop by hand until the condition holds, sleeping 200 microseconds between passes
// so that polling does not take a whole core. The condition is tested first, so one already true
// returns without handling events.
void spin(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
}

// 40 snippets of 1 s with auto-play from the 200-track game, each 30 s in; with the argument 1
// the console's game check runs again and again beside them. Lateness of each expiry past
// start + play time.
void BM_ExpiryLatenessBesideTheCheck(benchmark::State& state) {
    const std::vector<QString>& files = bench_tracks();
    if (files.empty()) {
        state.SkipWithError("could not make the tracks with ffmpeg");
        return;
    }
    const bool checking = state.range(0) != 0;
    for (auto _ : state) {
        QTemporaryDir home;
        // Declared before the started application, which is given its address, so it is destroyed
        // later.
        ScriptedDialogs dialogs;
        qputenv("HOME", QFile::encodeName(home.path()));
        StartupOptions options;
        options.user_home = home.path();
        options.resource_dir = QStringLiteral(DORRAVAN_ASSET_DIR);
        options.dialogs = &dialogs;
        StartupOutcome outcome = start_up(options);
        TalvixBingoApp& a = *outcome.app;
        wait_for_start(a);
        auto list = std::make_shared<TrackList>();
        for (int i = 0; i < TRACKS; ++i) {
            list->push_back({files[static_cast<std::size_t>(i)], QStringLiteral("Song %1").arg(i)});
        }
        // Set before the game is chosen. With no fades and 1 s of play, a snippet is due to end
        // 1000 ms after its start.
        a.console().ent_start_offset->setText(QStringLiteral("30"));
        a.console().ent_play_duration->setText(QStringLiteral("1"));
        a.console().ent_fade_in_time->setText(QStringLiteral("0"));
        a.console().ent_fade_out_time->setText(QStringLiteral("0"));
        a.games_library.set(QStringLiteral("Bench"), list);
        a.refresh_game_selector();
        a.game_selector()->setCurrentIndex(0);
        a.on_game_selected();
        // The baseline must play with no check beside it, so one already under way is stopped.
        if (!checking) {
            a.cancel_game_check();
        }
        int checks_run = 0;
        double longest_start_ms = 0;
        std::vector<double> late_ms;
        for (int song = 0; song < 40; ++song) {
            const int id = a.current_song_id->load();
            if (song == 0) {
                a.play_next_song();
            } else {
                // Auto-play brings on each later song; a changed id together with playing tells it
                // from the one before.
                spin([&] { return a.current_song_id->load() != id && a.is_playing; });
            }
            QElapsedTimer t;
            t.start();
            // The wait doubles as the load: whenever the check has ended, it is started again, and
            // the time that call holds this thread is recorded.
            spin([&] {
                if (checking && !AppPeer(a).game_check_running()) {
                    ++checks_run;
                    QElapsedTimer starting;
                    starting.start();
                    a.start_game_check();
                    longest_start_ms = std::max(longest_start_ms,
                                                static_cast<double>(starting.nsecsElapsed()) / 1e6);
                }
                return !a.is_playing;
            });
            // A snippet seen to end after 1003.5 ms counts as 3.5 ms late.
            late_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6 - 1000.0);
        }
        std::sort(late_ms.begin(), late_ms.end());
        // With 40 sorted values this is index 20, the upper of the two middle ones.
        state.counters["median_late_ms"] = late_ms[late_ms.size() / 2];
        state.counters["worst_late_ms"] = late_ms.back();
        state.counters["checks_run"] = checks_run;
        // The longest a restart of the check held the UI thread.
        state.counters["longest_restart_ms"] = longest_start_ms;
        a.cancel_game_check();
    }
}
BENCHMARK(BM_ExpiryLatenessBesideTheCheck)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
