#pragma once

#include "app/talvix_bingo_app.h"

#include <QSettings>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// What a test reads or sets in the app where no host action reaches: what the speakers are
// doing, the round file's writer, a store that start-up could not move aside.
class AppPeer {
public:
    explicit AppPeer(TalvixBingoApp& app) : app_(app) {}

    const AudioOutput& audio() const { return app_.audio; }
    const Round& round() const { return app_.round; }
    // For a test that sets up a round the host's actions would reach only song by song. Every
    // change here is one the round's own operations can make.
    Round& set_up_round() { return app_.round; }
    // "Even loudness" as the operations read it.
    bool even_loudness() const { return app_.even_loudness; }
    RoundJournal& journal() { return *app_.round_journal; }
    const StartupConstants& constants() const { return app_.constants; }
    QSettings& settings() { return *app_.settings; }
    const std::vector<QPointer<QWidget>>& manual_windows() const { return app_.manual_windows; }
    std::optional<GuestLastPlace>& guest_last_place() { return app_.guest_last_place; }

    // The 1500 ms wait before auto-play starts the next song.
    bool auto_play_pending() const { return app_.timeline_->auto_play_pending(); }
    // Where the song is in its life, to hand it what could arrive late.
    SongTimeline& timeline() { return *app_.timeline_; }
    bool game_check_running() const { return app_.game_check_view.running; }
    // Tracks whose loudness was measured (decoded for it) by the worker that opened them, and by
    // the game check, since start-up.
    int track_measures_on_open() const { return app_.track_measures_on_open_; }
    int track_measures_taken_by_check() const { return app_.track_measures_taken_by_check_; }

    // Finished card sheets go here instead of to a viewer.
    void open_card_sheets_with(std::function<bool(const QString&)> opener) {
        app_.open_card_sheet = std::move(opener);
    }
    void set_game_check_workers(int workers) { app_.game_check_workers = workers; }
    // As if the store had been damaged and could not be moved aside at start-up.
    void lock_cards_file() { app_.cards_file_locked = true; }
    void lock_library_file() { app_.library_file_locked = true; }
    // The dialogs as the app's own operations show them, counted as questions to the host.
    Dialogs& dialogs() { return app_.dialogs; }
    // Whether a question (a message box, a prompt) is open in front of the host.
    bool asking_host() const { return app_.dialogs_in_use.any_open(); }

private:
    TalvixBingoApp& app_;
};
