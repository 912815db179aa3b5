/*
 * Builds the window for checking a winning card as one vertical column and turns its button clicks
 * into signals. The constructor creates the column, and three builders append to it, storing the
 * widgets that the accessors hand out. The buttons come from the caller's make_button, with
 * actions that only emit. No card is checked here: the accessors give the signals' receiver the
 * card field to read and the result line to fill.
 */
#include "verify/verification_dialog.h"

#include "common/palette.h"
#include "common/ui_fonts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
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

// A row of buttons on the dialog's background.
QHBoxLayout* button_row(QWidget* row, int margin, int spacing) {
    // With no selector, this rule also reaches the widgets inside the row; a button's own style
    // sheet wins over it.
    row->setStyleSheet(QStringLiteral("background: %1;").arg(TALVIX_NAVY));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(margin, 0, margin, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

VerificationDialog::VerificationDialog(QWidget* parent, const QString& pattern,
                                       const MakeButton& make_button)
    : QDialog(parent) {
    // The style sheet below selects the dialog by this name, which keeps its background rule off
    // the child widgets.
    setObjectName(QStringLiteral("verification"));
    setWindowTitle(QStringLiteral("WINNER VERIFICATION"));
    resize(600, 550);
    setStyleSheet(QStringLiteral("QDialog#verification { background: %1; }").arg(TALVIX_NAVY));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Each builder appends to the end of the column, so the order of these calls is the order on
    // screen.
    build_card_field(column);
    build_actions(column, make_button);
    build_ways_back(column, pattern, make_button);
}

void VerificationDialog::build_card_field(QVBoxLayout* column) {
    column->addSpacing(20);
    column->addWidget(
        make_label(this, QStringLiteral("CARD VERIFICATION"), arial(24, true), TALVIX_PINK));
    column->addSpacing(20);
    column->addWidget(
        make_label(this, QStringLiteral("Enter Card ID:"), arial(14), QStringLiteral("white")));

    card_entry_ = new QLineEdit(this);
    // Set before the width is worked out below, because fontMetrics() measures the current font: a
    // digit 15 pixels wide would give 15 * 10 + 12 = 162.
    card_entry_->setFont(arial(20));
    card_entry_->setAlignment(Qt::AlignCenter);
    card_entry_->setStyleSheet(
        QStringLiteral("QLineEdit { color: white; background: %1; border: 1px solid #334155;"
                       " padding: 2px; }")
            .arg(ENTRY_BG));
    // Ten characters wide, counted in the width of a digit.
    card_entry_->setFixedWidth(card_entry_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10 +
                               12);
    column->addSpacing(10);
    column->addWidget(card_entry_, 0, Qt::AlignHCenter);
    column->addSpacing(10);

    call_line_ = make_label(this, QString(), arial(14, true), QStringLiteral("white"));
    call_line_->setObjectName(QStringLiteral("winningCall"));
    // The line can hold a song title of any length, so it wraps instead of widening the window.
    call_line_->setWordWrap(true);
    column->addWidget(call_line_);
}

void VerificationDialog::build_actions(QVBoxLayout* column, const MakeButton& make_button) {
    auto* row = new QWidget(this);
    QHBoxLayout* actions = button_row(row, 10, 20);
    // The signal carries no card number; it has to be read from card_entry().
    verify_ = make_button(
        row, QStringLiteral("VERIFY CARD"), [this] { Q_EMIT verify_requested(); }, TALVIX_GREEN);
    clear_grid_ = make_button(
        row, QStringLiteral("CLEAR TV GRID"), [this] { Q_EMIT clear_grid_requested(); },
        TALVIX_ORANGE);
    actions->addWidget(verify_);
    actions->addWidget(clear_grid_);
    column->addSpacing(20);
    column->addWidget(row, 0, Qt::AlignHCenter);
    column->addSpacing(20);
}

void VerificationDialog::build_ways_back(QVBoxLayout* column, const QString& pattern,
                                         const MakeButton& make_button) {
    pattern_line_ = make_label(this, QStringLiteral("CURRENT PATTERN: %1").arg(pattern),
                               arial(12, true), TALVIX_YELLOW);
    column->addSpacing(10);
    column->addWidget(pattern_line_);
    column->addSpacing(20);
    column->addWidget(
        make_label(this, QStringLiteral("ADVANCE TO NEXT PATTERN:"), arial(12, true), ADVANCE_FG));
    column->addSpacing(5);

    auto* row = new QWidget(this);
    QHBoxLayout* advance = button_row(row, 5, 10);
    const auto continue_to = [this](const QString& next) {
        // The pattern is captured by value because the click comes after this call has returned,
        // when a reference would dangle.
        return [this, next] { Q_EMIT continue_requested(next); };
    };
    single_ = make_button(row, QStringLiteral("Continue to SINGLE"), continue_to(SINGLE_BINGO),
                          CONTINUE_BG);
    double_ = make_button(row, QStringLiteral("Continue to DOUBLE"), continue_to(DOUBLE_BINGO),
                          CONTINUE_BG);
    blackout_ = make_button(row, QStringLiteral("Continue to BLACKOUT"),
                            continue_to(BLACKOUT_BINGO), CONTINUE_BG);
    advance->addWidget(single_);
    advance->addWidget(double_);
    advance->addWidget(blackout_);
    column->addWidget(row, 0, Qt::AlignHCenter);

    // Has no parent until addLayout below hands it to the column. The side margins leave the
    // button 400 pixels of a 600 pixel wide dialog.
    auto* continue_row = new QHBoxLayout();
    continue_row->setContentsMargins(100, 0, 100, 0);
    continue_ = make_button(this, QStringLiteral("CONTINUE CURRENT ROUND"), continue_to(QString()),
                            TALVIX_BLUE);
    continue_row->addWidget(continue_);
    column->addSpacing(30);
    column->addLayout(continue_row);
    column->addSpacing(30);
    column->addStretch(1);
}

// QDialog would click the default button on Return or Enter and reject on Escape. Accepting the
// event and returning early prevents both; other keys keep the standard handling, and the close
// box does not pass through here.
void VerificationDialog::keyPressEvent(QKeyEvent* event) {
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
