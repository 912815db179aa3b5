// Playback timing: how late each snippet's expiry lands, how long NEXT SONG >> takes to sound,
// and whether memory grows with the number of songs played.
#include "app/startup.h"
#include "playback/game_check.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"
#include "tests/support/scripted_dialogs.h"

#include <QCheckBox>
#include <QMainWindow>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QProcess>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

struct Harness {
    QTemporaryDir home;
    ScriptedDialogs dialogs;
    StartupOutcome outcome;

    explicit Harness(int tracks) {
        qputenv("HOME", QFile::encodeName(home.path()));
        StartupOptions options;
        options.user_home = home.path();
        options.resource_dir = QStringLiteral(DORRAVAN_ASSET_DIR);
        options.dialogs = &dialogs;
        outcome = start_up(options);
        TalvixBingoApp& a = *outcome.app;
        wait_for_start(a);
        auto list = std::make_shared<TrackList>();
        const QString mp3 =
            QDir(QStringLiteral(DORRAVAN_FIXTURE_DIR)).filePath(QStringLiteral("audio/one.mp3"));
        for (int i = 0; i < tracks; ++i) {
            list->push_back({mp3, QStringLiteral("Song %1").arg(i)});
        }
        AppPeer(a).set_up_round().playlist = list;
        for (int i = 0; i < tracks; ++i) {
            AppPeer(a).set_up_round().play_queue.push_back(i);
        }
        a.console().ent_start_offset->setText(QStringLiteral("0"));
        a.console().ent_fade_in_time->setText(QStringLiteral("0"));
        a.console().ent_fade_out_time->setText(QStringLiteral("0"));
        for (int i = 0; i < 4; ++i) {
            dialogs.yes_no_answers.push_back(false);
        }
    }
    TalvixBingoApp& app() { return *outcome.app; }
};

void spin(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
}

long peak_rss_kib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').front().toLong();
        }
    }
    return -1;
}

// 50 snippets of 1 s with auto-play: lateness of each expiry past start + play time.
void BM_ExpiryLateness(benchmark::State& state) {
    for (auto _ : state) {
        Harness h(50);
        TalvixBingoApp& a = h.app();
        // The play time is whole seconds, so 1 s is the shortest snippet the console allows.
        a.console().ent_play_duration->setText(QStringLiteral("1"));
        std::vector<double> late_ms;
        for (int song = 0; song < 50; ++song) {
            int id = a.current_song_id->load();
            if (song == 0) {
                a.play_next_song();
            } else {
                spin([&] { return a.current_song_id->load() != id && a.is_playing; });
            }
            QElapsedTimer t;
            t.start();
            spin([&] { return !a.is_playing; });
            late_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6 - 1000.0);
        }
        std::sort(late_ms.begin(), late_ms.end());
        state.counters["median_late_ms"] = late_ms[late_ms.size() / 2];
        state.counters["worst_late_ms"] = late_ms.back();
    }
}
BENCHMARK(BM_ExpiryLateness)->Iterations(1)->Unit(benchmark::kSecond);

// A 90 s MP3 of pink noise at `path`, made with ffmpeg.
bool make_long_mp3(const QString& path, int seconds = 90) {
    QProcess ffmpeg;
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
         QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("anoisesrc=d=%1:c=pink:r=44100:a=0.3:seed=1").arg(seconds),
         QStringLiteral("-ac"), QStringLiteral("2"), path});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0 && QFile::exists(path);
}

// What keeps the pool busy beside the show: a game check that measures 16 long tracks over
// and over on its one worker, and a long piece of work in the place of a print run.
struct BusyPool {
    explicit BusyPool(Background& pool, const QString& folder) : pool_(pool) {
        const QString first = QDir(folder).filePath(QStringLiteral("long0.mp3"));
        if (!make_long_mp3(first)) {
            return;
        }
        files_.push_back(first);
        for (int i = 1; i < 16; ++i) {
            const QString copy = QDir(folder).filePath(QStringLiteral("long%1.mp3").arg(i));
            QFile::copy(first, copy);
            files_.push_back(copy);
        }
        print_stop_ = std::make_shared<std::atomic<bool>>(false);
        pool.run(nullptr,
                 [stop = print_stop_] {
                     // Busy, as a print run drawing cards is.
                     while (!stop->load()) {
                         std::this_thread::yield();
                     }
                 },
                 {});
        restart();
    }
    ~BusyPool() {
        if (print_stop_) {
            print_stop_->store(true);
        }
    }
    bool made() const { return !files_.empty(); }
    // A check that has finished starts again: measured anew, never recalled.
    void keep_going() {
        if (done_->load()) {
            restart();
        }
    }
    int checks = 0;

private:
    void restart() {
        done_ = std::make_shared<std::atomic<bool>>(false);
        GameCheck::Loudness loudness;
        loudness.measure = true;
        check_ = std::make_unique<GameCheck>(
            pool_, files_, 0, 60, 1,
            [](std::size_t, const TrackVerdict&, const std::optional<MeasuredSound>&) {},
            [done = done_] { done->store(true); }, loudness);
        ++checks;
    }
    Background& pool_;
    std::vector<QString> files_;
    std::shared_ptr<std::atomic<bool>> print_stop_;
    std::shared_ptr<std::atomic<bool>> done_;
    std::unique_ptr<GameCheck> check_;
};

// NEXT SONG >> once an iteration, `before` first, each timed until the mixer reports the music
// playing; the median and the worst go to the counters.
void time_next_songs(benchmark::State& state, TalvixBingoApp& a,
                     const std::function<void()>& before) {
    std::vector<double> ms;
    for (auto _ : state) {
        before();
        QElapsedTimer t;
        t.start();
        a.play_next_song();
        // The track opens on a worker and starts when its result reaches the event loop.
        while (!AppPeer(a).audio().music_playing()) {
            QCoreApplication::processEvents();
        }
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
}

// NEXT SONG >> until the mixer reports the music playing, for an MP3; with the argument 1 while
// the game check measures and a print run holds the other pool thread.
void BM_NextSongToSound(benchmark::State& state) {
    // More tracks than songs played, as in a show: the round saved at each song stays small.
    Harness h(1000);
    TalvixBingoApp& a = h.app();
    a.console().ent_play_duration->setText(QStringLiteral("60"));
    std::unique_ptr<BusyPool> busy;
    if (state.range(0) != 0) {
        busy = std::make_unique<BusyPool>(a.background(), h.home.path());
        if (!busy->made()) {
            state.SkipWithError("could not make the tracks with ffmpeg");
            return;
        }
    }
    time_next_songs(state, a, [&busy] {
        if (busy) {
            busy->keep_going();
        }
    });
    if (busy) {
        state.counters["checks_started"] = busy->checks;
    }
    busy.reset();
    a.background().cancel_all();
}
BENCHMARK(BM_NextSongToSound)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);

// NEXT SONG >> to sound for tracks never measured: each a 3.5 minute MP3 of its own, played at
// the default Start(s) and Play(s) with even loudness on, so the worker that opens it measures
// its snippet before it sounds.
void BM_UnmeasuredNextSongToSound(benchmark::State& state) {
    constexpr int kTracks = 30;
    Harness h(kTracks);
    TalvixBingoApp& a = h.app();
    const QString first = QDir(h.home.path()).filePath(QStringLiteral("song0.mp3"));
    if (!make_long_mp3(first, 210)) {
        state.SkipWithError("could not make the tracks with ffmpeg");
        return;
    }
    auto list = std::make_shared<TrackList>();
    for (int i = 0; i < kTracks; ++i) {
        const QString file = QDir(h.home.path()).filePath(QStringLiteral("song%1.mp3").arg(i));
        if (i > 0) {
            QFile::copy(first, file);
        }
        list->push_back({file, QStringLiteral("Song %1").arg(i)});
    }
    AppPeer(a).set_up_round().playlist = list;
    a.console().ent_start_offset->setText(QStringLiteral("30"));
    a.console().ent_play_duration->setText(QStringLiteral("42"));
    const int measured_before = AppPeer(a).track_measures_on_open();
    time_next_songs(state, a, [] {});
    state.counters["measured_on_open"] = AppPeer(a).track_measures_on_open() - measured_before;
}
BENCHMARK(BM_UnmeasuredNextSongToSound)->Iterations(30)->Unit(benchmark::kMillisecond);

// Peak memory after 100 and after 1,000 songs: it must not grow with the songs played.
void BM_PeakMemoryOverSongs(benchmark::State& state) {
    for (auto _ : state) {
        Harness h(1000);
        TalvixBingoApp& a = h.app();
        a.console().ent_play_duration->setText(QStringLiteral("60"));
        long after_100 = 0;
        for (int i = 1; i <= 1000; ++i) {
            a.play_next_song();
            if (i % 25 == 0) {
                QCoreApplication::processEvents();
            }
            if (i == 100) {
                after_100 = peak_rss_kib();
            }
        }
        QCoreApplication::processEvents();
        state.counters["peak_kib_after_100"] = static_cast<double>(after_100);
        state.counters["peak_kib_after_1000"] = static_cast<double>(peak_rss_kib());
    }
}
BENCHMARK(BM_PeakMemoryOverSongs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
