#include "app/talvix_bingo_app.h"
#include "app/ui_fonts.h"

#include "cards/card_issue.h"
#include "common/palette.h"
#include "verify/pattern.h"
#include "verify/winning_call.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString ENTRY_BG = TALVIX_SLATE;
const QString ADVANCE_FG = QStringLiteral("#94a3b8");
const QString CONTINUE_BG = QStringLiteral("#475569");

QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const QString& fg) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: %1; background: %2;").arg(fg, TALVIX_NAVY));
    return label;
}

// The verification dialog binds no keys: Return in the card field must not verify (a half-typed
// number read out in a noisy room), and Escape must not close it behind the host's back. Only
// the buttons and the window's close box act.
class VerificationDialog final : public QDialog {
public:
    explicit VerificationDialog(QWidget* parent) : QDialog(parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Escape:
                event->accept();
                return;
            default:
                QDialog::keyPressEvent(event);
        }
    }
};

// The titles of the round's songs in the order they were taken from the queue, repeats included.
std::vector<QString> songs_in_played_order(const Round& round) {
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

    auto* dialog = new VerificationDialog(root);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("verification"));
    dialog->setWindowTitle(QStringLiteral("WINNER VERIFICATION"));
    dialog->resize(600, 550);
    dialog->setStyleSheet(
        QStringLiteral("QDialog#verification { background: %1; }").arg(TALVIX_NAVY));
    // Holds the input grab: the console and the guest screen take no input until it closes.
    dialog->setWindowModality(Qt::ApplicationModal);
    pop = dialog;

    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addSpacing(20);
    column->addWidget(
        make_label(dialog, QStringLiteral("CARD VERIFICATION"), arial(24, true), TALVIX_PINK));
    column->addSpacing(20);

    column->addWidget(
        make_label(dialog, QStringLiteral("Enter Card ID:"), arial(14), QStringLiteral("white")));

    auto* entry = new QLineEdit(dialog);
    entry->setFont(arial(20));
    entry->setAlignment(Qt::AlignCenter);
    entry->setStyleSheet(
        QStringLiteral("QLineEdit { color: white; background: %1; border: 1px solid #334155;"
                       " padding: 2px; }")
            .arg(ENTRY_BG));
    // Ten characters wide, counted in the width of a digit.
    entry->setFixedWidth(entry->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10 + 12);
    pop_cid_ent = entry;
    column->addSpacing(10);
    column->addWidget(entry, 0, Qt::AlignHCenter);
    column->addSpacing(10);

    pop_lbl_call = make_label(dialog, QString(), arial(14, true), QStringLiteral("white"));
    pop_lbl_call->setObjectName(QStringLiteral("winningCall"));
    pop_lbl_call->setWordWrap(true);
    column->addWidget(pop_lbl_call);

    auto* action_row = new QWidget(dialog);
    action_row->setStyleSheet(QStringLiteral("background: %1;").arg(TALVIX_NAVY));
    auto* actions = new QHBoxLayout(action_row);
    actions->setContentsMargins(10, 0, 10, 0);
    actions->setSpacing(20);
    pop_btn_verify = create_mac_button(
        action_row, QStringLiteral("VERIFY CARD"), [this] { process_popup_verify(); },
        TALVIX_GREEN);
    pop_btn_clear_grid = create_mac_button(
        action_row, QStringLiteral("CLEAR TV GRID"), [this] { clear_tv_verification(); },
        TALVIX_ORANGE);
    actions->addWidget(pop_btn_verify);
    actions->addWidget(pop_btn_clear_grid);
    column->addSpacing(20);
    column->addWidget(action_row, 0, Qt::AlignHCenter);
    column->addSpacing(20);

    pop_lbl_pattern =
        make_label(dialog, QStringLiteral("CURRENT PATTERN: %1").arg(current_game_mode),
                   arial(12, true), TALVIX_YELLOW);
    column->addSpacing(10);
    column->addWidget(pop_lbl_pattern);
    column->addSpacing(10);

    column->addSpacing(10);
    column->addWidget(make_label(dialog, QStringLiteral("ADVANCE TO NEXT PATTERN:"),
                                 arial(12, true), ADVANCE_FG));
    column->addSpacing(5);

    auto* advance_row = new QWidget(dialog);
    advance_row->setStyleSheet(QStringLiteral("background: %1;").arg(TALVIX_NAVY));
    auto* advance = new QHBoxLayout(advance_row);
    advance->setContentsMargins(5, 0, 5, 0);
    advance->setSpacing(10);
    pop_btn_single = create_mac_button(
        advance_row, QStringLiteral("Continue to SINGLE"),
        [this] { close_pop_and_continue(SINGLE_BINGO); }, CONTINUE_BG);
    pop_btn_double = create_mac_button(
        advance_row, QStringLiteral("Continue to DOUBLE"),
        [this] { close_pop_and_continue(DOUBLE_BINGO); }, CONTINUE_BG);
    pop_btn_blackout = create_mac_button(
        advance_row, QStringLiteral("Continue to BLACKOUT"),
        [this] { close_pop_and_continue(BLACKOUT_BINGO); }, CONTINUE_BG);
    advance->addWidget(pop_btn_single);
    advance->addWidget(pop_btn_double);
    advance->addWidget(pop_btn_blackout);
    column->addWidget(advance_row, 0, Qt::AlignHCenter);

    auto* continue_row = new QHBoxLayout();
    continue_row->setContentsMargins(100, 0, 100, 0);
    pop_btn_continue = create_mac_button(
        dialog, QStringLiteral("CONTINUE CURRENT ROUND"),
        [this] { close_pop_and_continue(std::nullopt); }, TALVIX_BLUE);
    continue_row->addWidget(pop_btn_continue);
    column->addSpacing(30);
    column->addLayout(continue_row);
    column->addSpacing(30);
    column->addStretch(1);

    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    entry->setFocus(Qt::OtherFocusReason);
}

void TalvixBingoApp::process_popup_verify() {
    if (!pop_cid_ent) {
        return;
    }
    bool is_number = false;
    const std::optional<long long> cid = parse_card_number(pop_cid_ent->text(), &is_number);
    if (!is_number) {
        return;
    }
    QWidget* const owner = pop.data();
    const QString game = game_selector != nullptr ? game_selector->currentText() : QString();
    const CardRecord* found = cid ? card_database.find_card(game, QString::number(*cid)) : nullptr;
    if (found == nullptr) {
        note_round(RoundEvent::Kind::Card,
                   cid ? QString::number(*cid) : pop_cid_ent->text().trimmed(), CARD_NOT_FOUND);
        if (pop_lbl_call) {
            pop_lbl_call->clear();
        }
        dialogs.show_error(owner, QStringLiteral("Error"),
                           QStringLiteral("Card ID not found in library."));
        return;
    }

    verification_active = true;
    verification_cid = *cid;
    verification_songs = *found;

    const bool wins = check_pattern_win(verification_songs);
    note_round(RoundEvent::Kind::Card, QString::number(*cid), wins ? CARD_WIN : CARD_NO_WIN);
    if (pop_lbl_call) {
        const WinningCall call =
            winning_call(verification_songs, songs_in_played_order(round), current_game_mode);
        // Shown only where it agrees with the test the result box reports.
        pop_lbl_call->setText(call.complete == wins ? winning_call_text(call, current_game_mode)
                                                    : QString());
    }
    if (wins) {
        // Started first so that it sounds while the box is up.
        if (win_sound) {
            audio.play_sound(*win_sound);
        }
        dialogs.show_info(
            owner, QStringLiteral("BINGO!"),
            QStringLiteral("CARD #%1 IS A %2 WINNER!").arg(*cid).arg(current_game_mode));
    } else {
        dialogs.show_warning(owner, QStringLiteral("No Win"),
                             QStringLiteral("Card found, but does not match current pattern."));
    }

    if (!second_window) {
        open_second_screen();
    }
}

bool TalvixBingoApp::check_pattern_win(const CardRecord& card_songs) const {
    return card_wins(card_songs, played_song_titles, current_game_mode);
}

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
