// Playback timing: how late each snippet's expiry lands, how long NEXT SONG >> takes to sound,
// and whether memory grows with the number of songs played.
#include "app/startup.h"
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
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
        auto list = std::make_shared<TrackList>();
        const QString mp3 =
            QDir(QStringLiteral(DORRAVAN_FIXTURE_DIR)).filePath(QStringLiteral("audio/one.mp3"));
        for (int i = 0; i < tracks; ++i) {
            list->push_back({mp3, QStringLiteral("Song %1").arg(i)});
        }
        a.current_playlist = list;
        for (int i = 0; i < tracks; ++i) {
            a.play_queue.push_back(i);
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

// NEXT SONG >> until the mixer reports the music playing, for an MP3.
void BM_NextSongToSound(benchmark::State& state) {
    Harness h(100000);
    TalvixBingoApp& a = h.app();
    a.console().ent_play_duration->setText(QStringLiteral("60"));
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        a.play_next_song();
        while (!AppPeer(a).audio().music_playing()) {
        }
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
}
BENCHMARK(BM_NextSongToSound)->Iterations(200)->Unit(benchmark::kMillisecond);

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
