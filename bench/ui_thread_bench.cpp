// How long the UI thread stays busy, at the longest, while big work runs: an import of 5,000
// files, a print run of 500 sheets (beside a store of 100,000 cards too), a library save of 50
// games of 200 tracks; and how long start-up takes with a card store of 4,000 to 100,000 cards. A 1
// ms heartbeat timer runs on the UI thread beside the work; the longest gap between two beats, less
// the beat, is the longest stretch in which the console could not answer the host.
#include "app/startup.h"
#include "cards/card_issue.h"
#include "cards/card_store.h"
#include "tests/support/app_peer.h"
#include "tests/support/scripted_dialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QMainWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

namespace {

struct Harness {
    QTemporaryDir home;
    ScriptedDialogs dialogs;
    StartupOutcome outcome;

    Harness() {
        qputenv("HOME", QFile::encodeName(home.path()));
        StartupOptions options;
        options.user_home = home.path();
        options.resource_dir = QStringLiteral(DORRAVAN_ASSET_DIR);
        options.dialogs = &dialogs;
        outcome = start_up(options);
        AppPeer(app()).open_card_sheets_with([](const QString&) { return true; });
        // What start-up leaves until the console is on the screen (the shipped fonts, the
        // decoders) is done long before the host's first click: not inside the first measure.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }
    TalvixBingoApp& app() { return *outcome.app; }
};

// Starts `begin` from the event loop, then runs the loop until `done`; gives the longest time in
// milliseconds that the UI thread did not get back to its heartbeat.
double longest_busy_ms(const std::function<void()>& begin, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    beat.start();
    bool begun = false;
    QTimer::singleShot(5, [&] {
        begin();
        begun = true;
    });
    while (!begun || !done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    // The last stretch, up to the end of the work, counts too.
    QCoreApplication::processEvents();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return std::max(0.0, static_cast<double>(longest) / 1e6 - 1.0);
}

void report(benchmark::State& state, double longest_ms) {
    state.SetIterationTime(longest_ms / 1000.0);
    state.counters["longest_ui_ms"] = longest_ms;
}

void BM_ImportOf5000Files(benchmark::State& state) {
    Harness h;
    const QString folder = h.home.filePath(QStringLiteral("Music/Big Night"));
    QDir().mkpath(folder);
    const QString mp3 =
        QDir(QStringLiteral(DORRAVAN_FIXTURE_DIR)).filePath(QStringLiteral("audio/one.mp3"));
    for (int i = 0; i < 5000; ++i) {
        QFile::copy(mp3, QDir(folder).filePath(QStringLiteral("%1 Song %1.mp3").arg(i)));
    }
    int run = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("Big Night %1").arg(++run);
        h.dialogs.folder_answers.push_back(folder);
        h.dialogs.text_answers.push_back(name);
        report(state, longest_busy_ms([&] { h.app().add_new_game(); },
                                      [&] { return !h.app().background().busy(); }));
        const TrackListPtr tracks = h.app().games_library.find(name);
        if (!tracks || tracks->size() != 5000) {
            state.SkipWithError("the import did not land");
            return;
        }
    }
}
BENCHMARK(BM_ImportOf5000Files)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A store of one game holding `cards` cards of 25 of 75 titles.
CardDatabase store_of(const QString& game, long long cards) {
    std::vector<QString> titles;
    for (int i = 1; i <= 75; ++i) {
        titles.push_back(QStringLiteral("Song %1 by Artist %1").arg(i));
    }
    QRandomGenerator random(7);
    CardDatabase db;
    GameCards& entry = db.game_entry(game);
    entry.reserve(static_cast<std::size_t>(cards));
    for (long long n = 1; n <= cards; ++n) {
        entry.emplace_back(QString::number(n), draw_card_titles(titles, random));
    }
    return db;
}

// range(0): the cards the store holds before the first run.
void BM_PrintRunOf500Sheets(benchmark::State& state) {
    Harness h;
    auto tracks = std::make_shared<TrackList>();
    for (int i = 1; i <= 75; ++i) {
        tracks->push_back({QStringLiteral("/music/%1.mp3").arg(i),
                           QStringLiteral("Song %1 by Artist %1").arg(i)});
    }
    h.app().games_library.set(QStringLiteral("Cards"), tracks);
    h.app().card_database = store_of(QStringLiteral("Cards"), state.range(0));
    h.app().refresh_game_selector();
    h.app().game_selector()->setCurrentIndex(0);
    h.app().on_game_selected();
    h.app().cancel_game_check();
    for (auto _ : state) {
        h.dialogs.integer_answers.push_back(500);
        report(state, longest_busy_ms([&] { h.app().generate_cards(); },
                                      [&] { return !h.app().background().busy(); }));
        if (!h.dialogs.of_kind(QStringLiteral("error")).empty() ||
            h.dialogs.of_kind(QStringLiteral("info")).empty()) {
            state.SkipWithError("the print run failed");
            return;
        }
    }
}
BENCHMARK(BM_PrintRunOf500Sheets)
    ->Arg(0)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Start-up to the main window with a card store of range(0) cards, the store's load included.
void BM_StartUpWithCardStore(benchmark::State& state) {
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    const Result<QString> data = resolve_data_folder(home.path());
    if (!data || !save_card_store(QDir(*data).filePath(CARDS_FILE_NAME),
                                  store_of(QStringLiteral("Cards"), state.range(0)))
                      .ok()) {
        state.SkipWithError("the store could not be written");
        return;
    }
    ScriptedDialogs dialogs;
    for (auto _ : state) {
        StartupOptions options;
        options.user_home = home.path();
        options.resource_dir = QStringLiteral(DORRAVAN_ASSET_DIR);
        options.dialogs = &dialogs;
        QElapsedTimer clock;
        clock.start();
        StartupOutcome outcome = start_up(options);
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["startup_ms"] = seconds * 1000.0;
        state.counters["target_ms"] = 1000.0;
        state.counters["of_target"] = seconds;
        if (!outcome.app || outcome.app->card_database.empty()) {
            state.SkipWithError("start-up did not load the store");
            return;
        }
    }
}
BENCHMARK(BM_StartUpWithCardStore)
    ->Arg(4000)
    ->Arg(32000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_LibrarySave50x200(benchmark::State& state) {
    Harness h;
    for (int g = 0; g < 50; ++g) {
        auto tracks = std::make_shared<TrackList>();
        for (int t = 0; t < 200; ++t) {
            tracks->push_back(
                {QStringLiteral("/home/host/Music/Game %1/Artist %2/%3 - Song %4.mp3")
                     .arg(g)
                     .arg(t % 17)
                     .arg(t % 20 + 1, 2, 10, QLatin1Char('0'))
                     .arg(t),
                 QStringLiteral("Song %1 of Game %2 (Caf\u00e9 \u266a)").arg(t).arg(g)});
        }
        h.app().games_library.set(QStringLiteral("Game %1").arg(g), std::move(tracks));
    }
    for (auto _ : state) {
        bool saved = false;
        report(state,
               longest_busy_ms([&] { saved = h.app().save_library(); }, [&] { return true; }));
        if (!saved) {
            state.SkipWithError("save failed");
            return;
        }
    }
}
BENCHMARK(BM_LibrarySave50x200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
