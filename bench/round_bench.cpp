// The round on disk: what a song start costs the UI thread and the disk, and how long a
// 200-song round takes to come back at start-up.
#include "app/startup.h"
#include "common/store_file.h"
#include "playback/round.h"
#include "tests/support/app_fixture.h"
#include "tests/support/app_peer.h"
#include "tests/support/scripted_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const qint64 T0 = 1765950000000;

TrackListPtr game_of(int n) {
    auto list = std::make_shared<TrackList>();
    for (int i = 0; i < n; ++i) {
        list->push_back({QStringLiteral("/Users/host/Music/Bingo/90s Night/%1 Artist - Song.mp3")
                             .arg(i, 3, 10, QLatin1Char('0')),
                         QStringLiteral("Song Title %1").arg(i)});
    }
    return list;
}

// A round of `n` songs, `played` of them taken, with a pattern change and a card check.
Round round_of(int n, int played) {
    Round r;
    r.choose_game(QStringLiteral("90s Night"), game_of(n));
    for (int i = 0; i < played; ++i) {
        r.register_current();
        r.take_next(T0 + 40000LL * i);
    }
    r.note(RoundEvent::Kind::Pattern, T0 + 40000LL * played, QStringLiteral("DOUBLE BINGO"));
    r.note(RoundEvent::Kind::Card, T0 + 40000LL * played, QStringLiteral("7"), CARD_NO_WIN);
    return r;
}

// What the UI thread does after a song starts: the round made into its file's bytes.
void BM_RoundBytesAfterSongStart(benchmark::State& state) {
    Round r = round_of(200, 100);
    for (auto _ : state) {
        r.register_current();
        if (!r.take_next(T0)) {
            r.reset();
        }
        benchmark::DoNotOptimize(round_file_bytes(r));
    }
    state.counters["bytes"] = static_cast<double>(round_file_bytes(r).size());
}
BENCHMARK(BM_RoundBytesAfterSongStart)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The whole write after a song starts, as the journal's thread does it: bytes, then the file
// written through a temporary file renamed over the old one.
void BM_RoundFileWriteAfterSongStart(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("talvix_round.json"));
    Round r = round_of(200, 100);
    for (auto _ : state) {
        r.register_current();
        if (!r.take_next(T0)) {
            r.reset();
        }
        if (!write_file_atomically(path, round_file_bytes(r))) {
            state.SkipWithError("write failed");
            break;
        }
    }
}
BENCHMARK(BM_RoundFileWriteAfterSongStart)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Start-up with a 200-song round left over, half played: the file read, the question answered,
// the round laid onto the library and the console showing it (track table, history, counter).
void BM_ResumeTwoHundredSongRound(benchmark::State& state) {
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    ScriptedDialogs dialogs;
    StartupOptions options;
    options.user_home = home.path();
    options.resource_dir = QStringLiteral(DORRAVAN_ASSET_DIR);
    options.dialogs = &dialogs;
    StartupOutcome outcome = start_up(options);
    TalvixBingoApp& app = *outcome.app;
    wait_for_start(app);
    const Round r = round_of(200, 100);
    app.games_library.set(r.game, r.playlist);
    app.refresh_game_selector();
    const QByteArray bytes = round_file_bytes(r);
    const QString file = AppPeer(app).journal().round_file();
    for (auto _ : state) {
        state.PauseTiming();
        app.flush_round_file();
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        out.close();
        dialogs.yes_no_answers = {true};
        state.ResumeTiming();
        app.find_leftover_round();
        app.offer_resume();
    }
    app.flush_round_file();
    if (app.played_history().size() != 99 || app.play_queue().size() != 100) {
        state.SkipWithError("the round did not come back");
    }
}
BENCHMARK(BM_ResumeTwoHundredSongRound)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The pure part of that: the file's bytes read back and laid onto the game.
void BM_ParseAndRestoreTwoHundredSongRound(benchmark::State& state) {
    const Round r = round_of(200, 100);
    const QByteArray bytes = round_file_bytes(r);
    for (auto _ : state) {
        Result<SavedRound> saved = parse_round_file(bytes);
        benchmark::DoNotOptimize(restore_round(*saved, r.playlist));
    }
}
BENCHMARK(BM_ParseAndRestoreTwoHundredSongRound)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
