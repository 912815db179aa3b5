#pragma once

#include "app/startup.h"
#include "app/talvix_bingo_app.h"
#include "common/clock.h"
#include "common/timer.h"
#include "tests/support/fixture.h"
#include "tests/support/scripted_dialogs.h"

#include <QMainWindow>
#include <QString>

#include <memory>

// The app on a main window, started the way the program starts it, with the dialogs answered
// from a script. Resources come from the built assets unless a test points elsewhere.
class AppTest : public TempHomeTest {
protected:
    void TearDown() override;
    // What start_app starts the program with: the temporary home, the scripted dialogs and a
    // settings file of the test's own.
    StartupOptions startup_options(
        const QString& resource_dir = QStringLiteral(DORRAVAN_ASSET_DIR));
    // Starts the app; asserts that start-up built it.
    TalvixBingoApp& start_app(const QString& resource_dir = QStringLiteral(DORRAVAN_ASSET_DIR));
    // Ends the app as the program does when it ends; start_app again is a restart.
    void stop_app();
    TalvixBingoApp& app() { return *outcome_.app; }
    QMainWindow& root() { return *outcome_.root; }
    StartupOutcome& outcome() { return outcome_; }

    ScriptedDialogs dialogs;
    // When set before start_app, the song's timeline measures time with it and schedules on
    // `manual_timer`, so that a test moves time (manual_timer->advance_ms) instead of waiting.
    std::shared_ptr<ManualClock> manual_clock;
    std::shared_ptr<ManualScheduler> manual_timer;

private:
    StartupOutcome outcome_;
};

// Runs the event loop until a started app has done what waits for the console's first frame (the
// sound device among it), as the program has before the host's first click; false if it never
// did.
bool wait_for_start(TalvixBingoApp& app);

// Makes the current playlist a game "Game" of these titles, every track on `file`, queued in
// order, with nothing played yet.
void load_game_of(TalvixBingoApp& app, const QString& file, const QStringList& titles);
// The same with tracks of their own, the game named `name`.
void load_game_of(TalvixBingoApp& app, const TrackListPtr& tracks,
                  const QString& name = QStringLiteral("Game"));

// NEXT SONG >> as the program runs it, then waits until the song's track has opened on its
// worker: the song sounds, or its failure has been shown.
void play_next(TalvixBingoApp& app);
// Waits until a track that a click or key started opening has opened (or failed).
void wait_for_track(TalvixBingoApp& app);
