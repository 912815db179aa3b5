/*
 * Checks a card called as a bingo against the songs played in the round and tells the host the
 * result. Showing the dialog wires its signals to this object: a verify request looks the card up,
 * tests it and notes the outcome in the round, and a continue request closes the dialog and goes
 * on with the game. The handlers reach the open dialog through shared fields, which
 * show_bingo_popup must set first.
 */
#include "app/talvix_bingo_app.h"

#include "cards/card_issue.h"
#include "common/palette.h"
#include "verify/pattern.h"
#include "verify/verification_dialog.h"
#include "verify/winning_call.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

namespace {

// The titles of the round's songs in the order they were taken from the queue, repeats included.
std::vector<QString> songs_in_played_order(const Round& round) {
    // Events of other kinds are skipped: Song A, Card 12, Song B, Song A gives A, B, A.
    std::vector<QString> titles;
    for (const RoundEvent& event : round.events) {
        if (event.kind == RoundEvent::Kind::Song) {
            titles.push_back(event.text);
        }
    }
    return titles;
}

}  // namespace

void TalvixBingoApp::show_bingo_popup() {
    toggle_play_pause(true);

    // A dialog left from an earlier press would keep acting on the shared fields.
    if (pop) {
        pop->close();
    }

    auto* dialog = new VerificationDialog(
        root, round.pattern,
        [this](QWidget* parent, const QString& text, const std::function<void()>& command,
               const QString& bg) { return create_mac_button(parent, text, command, bg); });
    // Closing also deletes the dialog, which is what makes the destroyed signal below follow a
    // close.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Holds the input grab: the console and the guest screen take no input until it closes.
    dialog->setWindowModality(Qt::ApplicationModal);
    pop = dialog;
    pop_cid_ent = dialog->card_entry();
    connect(dialog, &VerificationDialog::verify_requested, this,
            &TalvixBingoApp::process_popup_verify);
    connect(dialog, &VerificationDialog::clear_grid_requested, this,
            &TalvixBingoApp::clear_tv_verification);
    // An empty text from the dialog means no new mode was picked; it becomes nullopt, so the
    // current mode stays.
    connect(dialog, &VerificationDialog::continue_requested, this, [this](const QString& next) {
        close_pop_and_continue(next.isEmpty() ? std::nullopt : std::optional<QString>(next));
    });

    // Tied to destruction rather than to a button, so closing the dialog by its window frame also
    // runs what was waiting.
    connect(dialog, &QObject::destroyed, this, [this] { run_waiting_for_host(); });

    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    dialog->card_entry()->setFocus(Qt::OtherFocusReason);
}

void TalvixBingoApp::process_popup_verify() {
    if (!pop_cid_ent) {
        return;
    }
    // Text that is no number is ignored without a message. A number for which the parser returns
    // no value goes on to the not-found branch, where the typed text is noted instead.
    bool is_number = false;
    const std::optional<long long> cid = parse_card_number(pop_cid_ent->text(), &is_number);
    if (!is_number) {
        return;
    }
    QWidget* const owner = pop.data();
    const QString game =
        view_.game_selector != nullptr ? view_.game_selector->currentText() : QString();
    const CardRecord* found = cid ? card_database.find_card(game, QString::number(*cid)) : nullptr;
    if (found == nullptr) {
        note_round(RoundEvent::Kind::Card,
                   cid ? QString::number(*cid) : pop_cid_ent->text().trimmed(), CARD_NOT_FOUND);
        if (pop) {
            pop->call_line()->clear();
        }
        dialogs.show_error(owner, QStringLiteral("Error"),
                           QStringLiteral("Card ID not found in library."));
        return;
    }

    // Set only once a card is found, so a failed lookup leaves the previous card's data in place.
    // A found card also implies that cid holds a value, so it can be dereferenced from here on.
    verification_active = true;
    verification_cid = *cid;
    verification_songs = *found;

    const bool wins = check_pattern_win(verification_songs);
    note_round(RoundEvent::Kind::Card, QString::number(*cid), wins ? CARD_WIN : CARD_NO_WIN);
    if (pop) {
        // The call is worked out from the ordered events, while the win test uses
        // played_song_titles. If the two disagree, the line is left blank rather than contradict
        // the result box.
        const WinningCall call =
            winning_call(verification_songs, songs_in_played_order(round), round.pattern);
        // Shown only where it agrees with the test the result box reports.
        pop->call_line()->setText(call.complete == wins ? winning_call_text(call, round.pattern)
                                                        : QString());
    }
    if (wins) {
        // Started first so that it sounds while the box is up.
        if (win_sound) {
            audio.play_sound(*win_sound);
        }
        dialogs.show_info(owner, QStringLiteral("BINGO!"),
                          QStringLiteral("CARD #%1 IS A %2 WINNER!").arg(*cid).arg(round.pattern));
    } else {
        dialogs.show_warning(owner, QStringLiteral("No Win"),
                             QStringLiteral("Card found, but does not match current pattern."));
    }

    // Reached after a win and after a miss alike, once the result has been reported.
    if (!second_window) {
        open_second_screen();
    }
}

bool TalvixBingoApp::check_pattern_win(const CardRecord& card_songs) const {
    return card_wins(card_songs, round.played_song_titles, round.pattern);
}

// Without a next_mode the pattern is left alone. Play is toggled last, after the mode is set and
// the verification cleared.
void TalvixBingoApp::close_pop_and_continue(std::optional<QString> next_mode) {
    if (next_mode) {
        set_game_mode(*next_mode);
    }
    clear_tv_verification();
    if (pop) {
        pop->close();
    }
    toggle_play_pause();
}
