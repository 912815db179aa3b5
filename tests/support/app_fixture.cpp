/*
 * Starts, ends and restarts the app within one test, and loads it with a game whose order is
 * known. One StartupOutcome holds the running app, its window and what start-up reported;
 * start_app ends the previous run before filling it again, then waits until the sound device has
 * been tried. The free helpers work on any started app and wait on its state instead of sleeping
 * for a fixed time.
 */
#include "tests/support/app_fixture.h"

#include "tests/support/app_peer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

void AppTest::TearDown() {
    stop_app();
    TempHomeTest::TearDown();
}

// The app goes before its window. With nothing started, the resets do nothing.
void AppTest::stop_app() {
    outcome_.app.reset();
    outcome_.root.reset();
    // Last, as when the program ends: the data folder's lock.
    outcome_ = StartupOutcome{};
}

StartupOptions AppTest::startup_options(const QString& resource_dir) {
    StartupOptions options;
    options.user_home = home();
    options.resource_dir = resource_dir;
    options.dialogs = &dialogs;
    options.settings_file = settings_file();
    return options;
}

TalvixBingoApp& AppTest::start_app(const QString& resource_dir) {
    StartupOptions options = startup_options(resource_dir);
    options.clock = manual_clock;
    // A restart on the same clock keeps its scheduler; a different clock gets a new one.
    if (manual_clock && (!manual_timer || manual_timer->clock() != manual_clock)) {
        manual_timer = std::make_shared<ManualScheduler>(manual_clock);
    }
    if (manual_clock) {
        options.scheduler = manual_timer;
    }
    // A restart: the program before it has ended.
    stop_app();
    // start_up runs before the assignment replaces the old outcome, so without the stop above the
    // earlier run would still hold the lock.
    outcome_ = start_up(options);
    if (!outcome_.app) {
        ADD_FAILURE() << "start-up built no app: " << outcome_.error_text.toStdString();
        // ADD_FAILURE does not end the test, and there is no app to return a reference to.
        std::abort();
    }
    EXPECT_TRUE(wait_for_start(*outcome_.app)) << "the sound device was never tried";
    return *outcome_.app;
}

bool wait_for_start(TalvixBingoApp& app) {
    return wait_until([&app] { return app.audio_start_tried(); });
}

void load_game_of(TalvixBingoApp& app, const QString& file, const QStringList& titles) {
    auto list = std::make_shared<TrackList>();
    for (const QString& t : titles) {
        list->push_back({file, t});
    }
    load_game_of(app, list);
}

void load_game_of(TalvixBingoApp& app, const TrackListPtr& tracks, const QString& name) {
    app.games_library.set(name, tracks);
    Round& round = AppPeer(app).set_up_round();
    round.choose_game(name, tracks);
    // In order, so that a test knows what comes next: one of the shuffles the host can get.
    std::sort(round.play_queue.begin(), round.play_queue.end());
}

void play_next(TalvixBingoApp& app) {
    app.play_next_song();
    wait_for_track(app);
}

void wait_for_track(TalvixBingoApp& app) {
    EXPECT_TRUE(wait_until([&app] { return !app.loading_track(); })) << "the track never opened";
}
