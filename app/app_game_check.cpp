/*
 * Checks in the background whether the tracks of the chosen game can play, and keeps the outcome
 * in game_check_view. Starting a check first drops the old one, then copies the file paths and
 * hands them to a GameCheck, whose reports are posted to the UI thread with the ticket of their
 * run. In the view, files and verdicts run parallel by index, and an empty verdict means not
 * checked yet. The status line and the question asked before printing are both worked out from
 * that view.
 */
#include "app/talvix_bingo_app.h"
#include "app/track_table_model.h"

#include "common/palette.h"

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>

#include <algorithm>
#include <utility>

namespace {

void set_line(QLabel* label, const QString& text, const QString& colour) {
    label->setText(text);
    // A new style sheet restyles the label: only when the colour changes, not at every count.
    const QString style = QStringLiteral("color: %1; background: %2;").arg(colour, TALVIX_NAVY);
    if (label->styleSheet() != style) {
        label->setStyleSheet(style);
    }
}

// While counting, the line changes every this many tracks.
constexpr std::size_t LINE_STEP = 10;

}  // namespace

// Also the first step of every start, so it must work with no check running. The start and play
// seconds stay in the view; the emptied file list is what marks them as belonging to no check.
void TalvixBingoApp::cancel_game_check() {
    // A track in hand finishes on the pool; what it reports is dropped by its stale ticket.
    game_check_.reset();
    game_check_runs_.move_on();
    // Measures taken so far are stored by file, not by run, so they are still good when the check
    // stops half way.
    save_checked_track_sound();
    game_check_view.running = false;
    game_check_view.files.clear();
    game_check_view.verdicts.clear();
    game_check_view.checked = 0;
    view_.track_table->clear_cannot_play();
    view_.lbl_game_check->clear();
}

// Cancels before looking at the selection or the times, so that an early return leaves no verdicts
// or red rows from the previous game. After such a return the view is empty and not running.
void TalvixBingoApp::start_game_check() {
    cancel_game_check();
    if (view_.game_selector->currentIndex() < 0 || !round.playlist || round.playlist->empty()) {
        return;
    }
    const Result<int> start = read_start_offset();
    const Result<int> play = read_play_duration();
    if (!start || !play) {
        set_line(view_.lbl_game_check,
                 QStringLiteral("Game check: %1").arg(!start ? start.error() : play.error()),
                 TALVIX_YELLOW);
        return;
    }
    GameCheckView& view = game_check_view;
    view.running = true;
    view.start_seconds = *start;
    view.play_seconds = *play;
    for (const TrackRecord& track : *round.playlist) {
        // Reports name a track by its position in this copy, not in the live playlist, so a change
        // to the playlist's order or length needs a new start.
        view.files.push_back(track.file);
    }
    view.verdicts.assign(view.files.size(), std::nullopt);
    show_game_check_line();

    // With even loudness, each ready track is measured over the window it plays, unless the
    // store already holds that measure: a track measured here sounds at once when it is played.
    GameCheck::Loudness loudness;
    loudness.measure = even_loudness;
    if (loudness.measure) {
        // The known list must stay parallel to the files: a file without an entry gets an empty
        // one, since skipping it would shift the sounds of the files after it. With even loudness
        // off, the list stays empty.
        loudness.known.reserve(view.files.size());
        for (const QString& file : view.files) {
            const auto known = track_sound.find(file);
            loudness.known.push_back(known == track_sound.end()
                                         ? std::nullopt
                                         : std::optional<TrackSound>(known->second));
        }
    }
    // Issued after the cancel above has moved the tickets on, so this run is the current one until
    // the next cancel or start.
    const LateTicket run = game_check_runs_.issue();
    game_check_ = std::make_unique<GameCheck>(
        background_, view.files, *start, *play, game_check_workers,
        [this, run](std::size_t index, const TrackVerdict& verdict,
                    const std::optional<MeasuredSound>& measured) {
            // The verdict and the measure arrive as references and are captured by value, because
            // the posted call runs later, on the UI thread.
            post_to_ui([this, run, index, verdict, measured] {
                on_game_check_track(run, index, verdict, measured);
            });
        },
        [this, run] { post_to_ui([this, run] { on_game_check_done(run); }); }, std::move(loudness));
}

void TalvixBingoApp::save_checked_track_sound() {
    // The flag is cleared as it is read, so a check that ends and is then cancelled writes its
    // measures once.
    if (std::exchange(track_sound_checked_unsaved_, false)) {
        save_track_sound();
    }
}

// Leaves a check alone when both times read the same as those it ran with. The file list is tested
// too: if 30 is changed to something unreadable and back to 30, the stored seconds still match,
// but the failed start emptied the view, so a new check is needed. An unreadable time also goes to
// start_game_check, which shows the error.
void TalvixBingoApp::on_snippet_settings_edited() {
    const Result<int> start = read_start_offset();
    const Result<int> play = read_play_duration();
    if (start && play && *start == game_check_view.start_seconds &&
        *play == game_check_view.play_seconds && !game_check_view.files.empty()) {
        return;
    }
    start_game_check();
}

void TalvixBingoApp::on_game_check_track(const LateTicket& run, std::size_t index,
                                         const TrackVerdict& verdict,
                                         const std::optional<MeasuredSound>& measured) {
    GameCheckView& view = game_check_view;
    // The last test drops a second report for the same track, which would otherwise push the
    // checked count past the number of files.
    if (!run.current() || index >= view.verdicts.size() || view.verdicts[index]) {
        return;
    }
    if (measured) {
        // Saved once the check ends (or stops): one write for the whole game.
        track_sound[view.files[index]].measured = *measured;
        track_sound_checked_unsaved_ = true;
        ++track_measures_taken_by_check_;
    }
    view.verdicts[index] = verdict;
    ++view.checked;
    if (!verdict.ready()) {
        view_.track_table->set_cannot_play(view.files[index], verdict.reason);
    }
    // With 47 tracks the line is redrawn at 10, 20, 30, 40 and 47. At 47 nothing is outstanding,
    // so it already shows the result, before the run is marked as ended.
    if (view.checked % LINE_STEP == 0 || view.checked == view.files.size()) {
        show_game_check_line();
    }
}

void TalvixBingoApp::on_game_check_done(const LateTicket& run) {
    if (!run.current()) {
        return;
    }
    game_check_view.running = false;
    save_checked_track_sound();
    show_game_check_line();
}

// Tracks not checked yet are not counted, so during a run this is only the number of failures
// found so far.
int TalvixBingoApp::game_check_failures() const {
    return static_cast<int>(std::count_if(
        game_check_view.verdicts.begin(), game_check_view.verdicts.end(),
        [](const std::optional<TrackVerdict>& verdict) { return verdict && !verdict->ready(); }));
}

void TalvixBingoApp::show_game_check_line() {
    const GameCheckView& view = game_check_view;
    const std::size_t total = view.files.size();
    if (view.running && view.checked < total) {
        set_line(view_.lbl_game_check,
                 QStringLiteral("Game check: %1 of %2 tracks checked").arg(view.checked).arg(total),
                 QStringLiteral("white"));
        return;
    }
    const int failures = game_check_failures();
    if (failures == 0) {
        set_line(view_.lbl_game_check,
                 QStringLiteral("Game check: %1 of %2 tracks ready").arg(total).arg(total),
                 TALVIX_GREEN);
        return;
    }
    QString text =
        QStringLiteral("Game check: %1 of %2 tracks cannot play").arg(failures).arg(total);
    // One folder gone (a drive not plugged in, a folder moved) is named instead of each file.
    QString folder;
    // A folder is named only if every failed track reports the same missing one. Three failures
    // that all miss one folder name it; if a fourth has no missing folder, or another one, the
    // loop stops and the line gives only the count.
    bool one_folder = true;
    for (const std::optional<TrackVerdict>& verdict : view.verdicts) {
        if (!verdict || verdict->ready()) {
            continue;
        }
        if (verdict->missing_folder.isEmpty() ||
            (!folder.isEmpty() && verdict->missing_folder != folder)) {
            one_folder = false;
            break;
        }
        folder = verdict->missing_folder;
    }
    if (one_folder && !folder.isEmpty()) {
        text += QStringLiteral(": %1 not found").arg(folder);
    }
    set_line(view_.lbl_game_check, text, TALVIX_RED);
}

// True means go on printing. No question is asked when nothing failed and nothing is outstanding,
// which also covers an empty view, where both counts are zero.
bool TalvixBingoApp::confirm_print_with_unplayable_tracks() {
    const GameCheckView& view = game_check_view;
    const int failures = game_check_failures();
    const std::size_t total = view.files.size();
    // Still running: a track not checked yet may be one that cannot play.
    if (view.running && view.checked < total) {
        // With 12 of 40 tracks checked and 3 failures, the text reads "12 of 40 tracks checked so
        // far, 3 of them cannot play"; without failures that last part is left out.
        const QString so_far =
            failures == 0 ? QString() : QStringLiteral(", %1 of them cannot play").arg(failures);
        return dialogs.ask_yes_no(
            root, QStringLiteral("Print"),
            QStringLiteral("The game check has not finished: %1 of %2 tracks checked so far%3. "
                           "A track that cannot play would be on the cards, but could never be "
                           "played. Print anyway?")
                .arg(view.checked)
                .arg(total)
                .arg(so_far));
    }
    if (failures == 0) {
        return true;
    }
    return dialogs.ask_yes_no(
        root, QStringLiteral("Print"),
        QStringLiteral("%1 of %2 tracks of this game cannot play (marked red in the track "
                       "table). Their titles would be on the cards, but they could never be "
                       "played. Print anyway?")
            .arg(failures)
            .arg(total));
}
