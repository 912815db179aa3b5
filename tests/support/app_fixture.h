#pragma once

#include "app/startup.h"
#include "app/talvix_bingo_app.h"
#include "common/clock.h"
#include "tests/support/scripted_dialogs.h"

#include <QMainWindow>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A temporary home folder for every test: HOME points at it while the test runs.
class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString home() const { return home_dir_.path(); }
    // The remembered settings of the program under test, inside the home folder.
    QString settings_file() const { return in_home(QStringLiteral(".config/Dorravan.conf")); }
    // A path inside the home folder.
    QString in_home(const QString& relative) const { return home_dir_.filePath(relative); }

private:
    QTemporaryDir home_dir_;
    QByteArray old_home_;
};

// The app on a main window, started the way the program starts it, with the dialogs answered
// from a script. Resources come from the built assets unless a test points elsewhere.
class AppTest : public TempHomeTest {
protected:
    void TearDown() override;
    // Starts the app; asserts that start-up built it.
    TalvixBingoApp& start_app(const QString& resource_dir = QStringLiteral(DORRAVAN_ASSET_DIR));
    // Ends the app as the program does when it ends; start_app again is a restart.
    void stop_app();
    TalvixBingoApp& app() { return *outcome_.app; }
    QMainWindow& root() { return *outcome_.root; }
    StartupOutcome& outcome() { return outcome_; }

    ScriptedDialogs dialogs;
    // When set before start_app, the countdown and the reveal measure time with it, so that a
    // test moves time instead of waiting for it.
    std::shared_ptr<ManualClock> manual_clock;

private:
    StartupOutcome outcome_;
};

// Spins the event loop until `done` holds or `timeout_ms` passes; returns whether it held.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000);

// Makes the current playlist a game "Game" of these titles, every track on `file`, queued in
// order, with nothing played yet.
void load_game_of(TalvixBingoApp& app, const QString& file, const QStringList& titles);

// NEXT SONG >> as the program runs it, then waits until the song's track has opened on its
// worker: the song sounds, or its failure has been shown.
void play_next(TalvixBingoApp& app);
// Waits until a track that a click or key started opening has opened (or failed).
void wait_for_track(TalvixBingoApp& app);

// A whole file's bytes (empty when it cannot be read), and writing them with any missing folders.
QByteArray read_all(const QString& path);
void write_all(const QString& path, const QByteArray& bytes);

// Writes a real 16-bit PCM WAV holding a quiet sine tone.
void write_tone_wav(const QString& path, double seconds, double hz = 440.0, int rate = 44100,
                    int channels = 2);

// Path of a committed test fixture.
QString fixture_path(const QString& name);
