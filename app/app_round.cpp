#include "app/quit_signals.h"
#include "app/talvix_bingo_app.h"
#include "app/track_table_model.h"

#include "common/palette.h"
#include "common/store_file.h"

#include <QColor>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

QString plural_songs(int n) {
    return n == 1 ? QStringLiteral("1 song") : QStringLiteral("%1 songs").arg(n);
}

}  // namespace

void TalvixBingoApp::flush_round_file() {
    if (round_journal) {
        round_journal->flush();
    }
}

void TalvixBingoApp::start_round_journal() {
    const QDir data(constants.DATA_FOLDER);
    round_journal = std::make_unique<RoundJournal>(
        data.filePath(QStringLiteral("talvix_round.json")), data.filePath(QStringLiteral("Rounds")),
        [this](const QString& message) {
            post_to_ui([this, message] { report_round_failure(message); });
        });
}

void TalvixBingoApp::report_round_failure(const QString& message) {
    // One box for a disk that keeps failing, not one per song.
    if (round_failure_shown_ == message) {
        return;
    }
    round_failure_shown_ = message;
    dialogs.show_warning(root, QStringLiteral("Warning"), message);
}

void TalvixBingoApp::save_round() {
    if (round_journal && round.under_way()) {
        log_round_events();
        round_journal->save(round_file_bytes(round));
    }
}

void TalvixBingoApp::log_round_events() {
    if (!round_logged_) {
        // Added to a log of the same name, should one be there: nothing is ever written over.
        round_journal->log(round_log_file_name(round), round_log_head(round).toUtf8());
        round_logged_ = 0;
    }
    QString lines;
    for (std::size_t i = *round_logged_; i < round.events.size(); ++i) {
        lines += round_event_line(round, i);
    }
    round_logged_ = round.events.size();
    if (!lines.isEmpty()) {
        round_journal->log(round_log_file_name(round), lines.toUtf8());
    }
}

void TalvixBingoApp::log_round_line(const QString& what) {
    if (round_journal && round.under_way()) {
        log_round_events();
        round_journal->log(round_log_file_name(round),
                           round_log_line(QDateTime::currentMSecsSinceEpoch(), what).toUtf8());
    }
}

void TalvixBingoApp::end_round(const QString& ending) {
    if (!round_journal || !round.under_way()) {
        return;
    }
    log_round_events();
    round_journal->end(round_log_file_name(round),
                       round_log_ending(round, ending, QDateTime::currentDateTime()).toUtf8());
    // What was played stays for card checks; the next song taken starts a round of its own.
    round.started_ms = 0;
    round.events.clear();
    round_logged_.reset();
}

void TalvixBingoApp::note_round(RoundEvent::Kind kind, const QString& text, const QString& detail) {
    if (round.under_way()) {
        round.note(kind, QDateTime::currentMSecsSinceEpoch(), text, detail);
        save_round();
    }
}

void TalvixBingoApp::show_round() {
    view_.lbl_song_counter->setText(round.song_counter);
    view_.history_list->clear();
    for (const QString& line : round.history_lines()) {
        view_.history_list->addItem(line);
    }
    show_pattern();
}

void TalvixBingoApp::find_leftover_round() {
    const QString path = round_journal->round_file();
    RoundFileLoad load = load_round_file(path);
    if (load.file.damaged()) {
        const QString where = QDir::toNativeSeparators(path);
        leftover_warning =
            load.file.kept_aside_as
                ? QStringLiteral(
                      "The round file \"%1\" could not be read (%2), so it was kept "
                      "aside as \"%3\". No round was resumed.")
                      .arg(where, load.damage, QDir::toNativeSeparators(*load.file.kept_aside_as))
                : QStringLiteral(
                      "The round file \"%1\" could not be read (%2) and could not "
                      "be moved aside. No round was resumed.")
                      .arg(where, load.damage);
    }
    leftover_round = std::move(load.saved);
}

void TalvixBingoApp::offer_resume() {
    if (leftover_warning) {
        const QString text = *std::exchange(leftover_warning, std::nullopt);
        dialogs.show_warning(root, QStringLiteral("Warning"), text);
    }
    if (!leftover_round) {
        return;
    }
    SavedRound saved = std::move(*leftover_round);
    leftover_round.reset();
    Round& left = saved.round;
    // A round begun before the question could be asked owns the round file by now.
    const bool newer_round = round.under_way();
    const TrackListPtr tracks = games_library.find(left.game);
    const int played = left.songs_taken();
    // Enter resumes: a round thrown away by one key press cannot be had back.
    const bool resume =
        !newer_round && tracks &&
        dialogs.ask_yes_no(
            root, QStringLiteral("Resume"),
            QStringLiteral("The round of \"%1\" did not end: %2 played (%3), "
                           "pattern %4.\n\nResume it where it stopped?")
                .arg(left.game, plural_songs(played), left.songs_taken_text(), left.pattern),
            DefaultAnswer::Yes);
    if (!resume && quit_was_requested()) {
        return;  // the program is ending: the round stays for the next start
    }
    // The log was written as the round went; a round file from before that gets its log whole.
    round_journal->log(round_log_file_name(left), round_log_so_far(left).toUtf8(),
                       /*only_if_missing=*/true);
    if (!resume) {
        for (const SavedQueueEntry& entry : saved.queue) {
            left.play_queue.push_back(entry.position);
        }
        round_journal->end(
            round_log_file_name(left),
            round_log_ending(left, QStringLiteral("interrupted"), QDateTime::currentDateTime())
                .toUtf8(),
            /*remove_round_file=*/!newer_round);
        return;
    }

    RestoredRound restored = restore_round(saved, tracks);
    round = std::move(restored.round);
    round_logged_ = round.events.size();
    log_round_line(
        restored.replayed
            ? QStringLiteral("Round resumed after the program stopped; \"%1\" was cut before "
                             "its reveal and plays again")
                  .arg(*restored.replayed)
            : QStringLiteral("Round resumed after the program stopped"));
    {
        const QSignalBlocker block(view_.game_selector);
        const std::vector<QString> names = games_library.names();
        const auto at = std::find(names.begin(), names.end(), round.game);
        view_.game_selector->setCurrentIndex(static_cast<int>(at - names.begin()));
    }
    show_track_table(tracks);
    show_game_check_marks();
    show_round();
    view_.lbl_now_playing->setText(QStringLiteral("READY"));
    // The song that was playing when the round stopped counts as played when the room heard it;
    // nothing sounds until the host starts the next one (or the cut song again).
    song_resumed_silent = round.current_song.has_value();
    save_round();
    if (restored.dropped > 0) {
        dialogs.show_info(
            root, QStringLiteral("Resume"),
            QStringLiteral("%1 of the queue %2 no longer in \"%3\" and %4 left out.")
                .arg(plural_songs(restored.dropped),
                     restored.dropped == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                     round.game,
                     restored.dropped == 1 ? QStringLiteral("was") : QStringLiteral("were")));
    }
}

void TalvixBingoApp::show_game_check_marks() {
    const GameCheckView& view = game_check_view;
    const TrackList& tracks = *round.playlist;
    const bool same_game = view.files.size() == tracks.size() &&
                           std::equal(view.files.begin(), view.files.end(), tracks.begin(),
                                      [](const QString& file, const TrackRecord& track) {
                                          return file == track.file;
                                      });
    // The check of this very game went on behind the question: its marks are kept by file, so
    // the new rows show them already.
    if (!same_game) {
        start_game_check();
    }
}
