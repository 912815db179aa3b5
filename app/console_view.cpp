/*
 * Builds the host console out of Qt widgets and keeps its setting controls in step with the
 * settings owner. build must run first, as it creates the widgets that the other members use;
 * bind_settings then connects them to the owner, and show_header_pictures later fills the places
 * that build_header reserved. A setting travels in a circle: a control's signal writes to the
 * owner, the owner's changed signal calls show_setting, and that updates the control. The circle
 * comes to rest because Qt controls emit no change signal when given the value they already hold,
 * and time fields are left alone when their text already reads as the right number. Widgets,
 * validators and the table model belong to their Qt parents, so the pointers kept here do not own
 * them.
 */
#include "app/console_view.h"

#include "app/game_selector.h"
#include "app/now_playing_line.h"
#include "app/track_table_model.h"
#include "common/console_settings.h"
#include "common/image_loader.h"
#include "common/palette.h"
#include "common/settings.h"
#include "common/ui_fonts.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableView>
#include <QVBoxLayout>
#include <QValidator>

#include <cmath>

namespace {

const QString PANEL_BG = TALVIX_SLATE;
const QString PRINT_ROW_BG = QStringLiteral("#334155");
const QString PATTERN_IDLE_BG = QStringLiteral("#475569");

// Helvetica 16 bold: the section headings.
QFont font_header() {
    QFont font(QStringLiteral("Helvetica"), 16);
    font.setBold(true);
    return font;
}

// The style sheet has no selector, so its colours would also reach child widgets; the label has
// none. The font is set apart from the style sheet, which therefore must not name one of its own.
QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const QString& fg,
                   const QString& bg) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: %2;").arg(fg, bg));
    return label;
}

// Unlike make_label, this sets no font, so the label keeps the one it gets from its parent or the
// application.
QLabel* make_plain_label(QWidget* parent, const QString& text, const QString& bg) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: white; background: %1;").arg(bg));
    return label;
}

// The size a picture's file gives in its header; invalid when it cannot be read. The format its
// name says is asked first: asking every image plugin instead loads them all (and what they
// link), which the first frame need not wait for.
QSize stated_picture_size(const QString& path) {
    // For a file named logo.PNG the suffix PNG is handed over as the format, so the matching
    // handler is asked directly.
    QImageReader by_name(path, QFileInfo(path).suffix().toLatin1());
    // With detection left on, the reader could go on to probe other formats when the named one
    // does not fit, which is the plugin loading this first attempt is meant to spare.
    by_name.setAutoDetectImageFormat(false);
    if (const QSize size = by_name.size(); size.isValid()) {
        return size;
    }
    // Reached when the suffix is missing or does not match the content, such as a JPEG saved with
    // a .png name. This reader has format detection on, so it can go by the content. If it fails
    // as well, the invalid size it returns tells build_header to reserve no place.
    return QImageReader(path).size();
}

// The size reduce_logo gives a picture of `size`.
QSize reduced_logo_size(const QSize& size) {
    // This has to follow the same arithmetic as reduce_logo, because build_header fixes the label
    // at this size before the picture is decoded. If the two differed, the header would shift when
    // the logo appears.
    const int n = size.width() / 100;
    // A width below 100 gives n = 0, which must not reach the divisions below. Widths from 100 to
    // 199 give n = 1, which would change nothing, so the first size that is reduced is 200 wide.
    if (size.width() <= 100 || n <= 1) {
        return size;
    }
    // Rounds up, because a last incomplete group of pixels still gives one pixel. A 450 by 200
    // picture has n = 4 and becomes (450 + 3) / 4 = 113 by (200 + 3) / 4 = 50.
    return {(size.width() + n - 1) / n, (size.height() + n - 1) / n};
}

// The logo shown at a whole-number fraction of its size, by keeping every n-th pixel of every n-th
// row (no smoothing), n = width / 100.
QImage reduce_logo(const QImage& image) {
    const int n = image.width() / 100;
    if (image.width() <= 100 || n <= 1) {
        return image;
    }
    // The loop reads each pixel as one 32-bit QRgb, which holds for this format but not for, say,
    // an indexed or 24-bit picture.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    // Rounding up stays within the source, since the last column read is (w - 1) * n. With a width
    // of 450 and n = 4, w is 113 and the last column read is 448. The same holds for the rows.
    const int w = (source.width() + n - 1) / n;
    const int h = (source.height() + n - 1) / n;
    QImage reduced(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y * n));
        auto* out = reinterpret_cast<QRgb*>(reduced.scanLine(y));
        for (int x = 0; x < w; ++x) {
            out[x] = in[x * n];
        }
    }
    return reduced;
}

// A time in seconds as the host types it: digits, and for a fade one decimal point. A key that
// cannot be part of such a number is refused, and then works as the console's shortcut.
class TimeValidator final : public QValidator {
public:
    // The starting text is remembered at once, so fixup has something to give back even if the
    // host clears the field before typing a number.
    TimeValidator(Setting setting, const QString& text, QObject* parent)
        : QValidator(parent), setting_(setting), last_readable_(text) {}

    // Invalid makes QLineEdit refuse the edit, so the text stays as it was. Intermediate lets the
    // text stand while the host is typing, but the field does not count as finished with it; on
    // Enter or loss of focus QLineEdit then calls fixup.
    State validate(QString& input, int& /*pos*/) const override {
        switch (check_time_text(setting_, input)) {
            case TimeText::Complete:
                return Acceptable;
            case TimeText::Partial:
                return Intermediate;
            case TimeText::Refused:
                break;
        }
        return Invalid;
    }

    // A field left without a number gets back the last one it held.
    void fixup(QString& input) const override { input = last_readable_; }

    // Called on each text change, through the connection in make_entry. Partial texts are passed
    // over, so if 30 is shortened to something Partial and the field is left, fixup brings back
    // the last Complete text and not the half-typed one.
    void keep(const QString& text) {
        if (check_time_text(setting_, text) == TimeText::Complete) {
            last_readable_ = text;
        }
    }

private:
    Setting setting_;
    // Holds the starting text, or the latest text that check_time_text judged Complete.
    QString last_readable_;
};

QLineEdit* make_entry(QWidget* parent, const QString& name, Setting setting, double seconds) {
    // The same text fills the field and seeds the validator. The field is created with it before
    // textChanged is connected, so the validator would not hear of it otherwise.
    const QString text = time_text(setting, seconds);
    auto* entry = new QLineEdit(text, parent);
    entry->setObjectName(name);
    // Room for five digits in the entry's font, plus 14 pixels for the frame and margins. With
    // digits 8 pixels wide that is 8 * 5 + 14 = 54.
    entry->setFixedWidth(entry->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 5 + 14);
    entry->setStyleSheet(QStringLiteral("background: white; color: black;"));
    // The entry is the validator's parent, because setValidator does not take ownership; the two
    // are destroyed together.
    auto* validator = new TimeValidator(setting, text, entry);
    entry->setValidator(validator);
    // textChanged is also emitted for setText, unlike textEdited, so a number written by
    // show_setting becomes the one that fixup restores.
    QObject::connect(entry, &QLineEdit::textChanged, validator,
                     [validator](const QString& now) { validator->keep(now); });
    return entry;
}

// A horizontal slider that shows its value, as a scale control does.
QWidget* make_slider(QWidget* parent, int from, int to, int value, const QString& bg,
                     QSlider** out) {
    // The box with the number and the slider is returned for the caller's layout, while the slider
    // itself goes back through out, since bind_settings and show_setting need it directly.
    auto* box = new QWidget(parent);
    box->setStyleSheet(QStringLiteral("background: %1; color: white;").arg(bg));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The label starts with the number as passed in and is connected only after the slider has its
    // value, so value has to lie between from and to for the two to agree at the start.
    auto* shown = new QLabel(QString::number(value), box);
    shown->setAlignment(Qt::AlignHCenter);
    auto* slider = new QSlider(Qt::Horizontal, box);
    // The range has to come before the value. A new slider runs from 0 to 99, so a value of 120
    // set first would be cut to 99.
    slider->setRange(from, to);
    slider->setSingleStep(1);
    // A click beside the handle moves by the page step, so it changes the size by one point, as an
    // arrow key does.
    slider->setPageStep(1);
    slider->setValue(value);
    slider->setFixedWidth(120);
    slider->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(slider, &QSlider::valueChanged, shown,
                     [shown](int v) { shown->setText(QString::number(v)); });
    layout->addWidget(shown);
    layout->addWidget(slider);
    *out = slider;
    return box;
}

// A centred panel heading with the same gap above and below.
void add_panel_heading(QWidget* panel, QVBoxLayout* pan, const QString& text, int margin) {
    auto* label = make_label(panel, text, font_header(), QStringLiteral("white"), PANEL_BG);
    pan->addSpacing(margin);
    pan->addWidget(label, 0, Qt::AlignHCenter);
    pan->addSpacing(margin);
}

}  // namespace

// Sets text, colour and style together, so a button made by make_button and one recoloured by
// show_pattern share one look. The colour is also kept in the dynamic property bg, where it can be
// read back without parsing the style sheet. The larger top padding while pressed nudges the text
// down.
void ConsoleView::set_button_look(QPushButton* button, const QString& text, const QString& bg) {
    button->setText(text);
    button->setProperty("bg", bg);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; border: none;"
                                         " padding: 7px 10px; }"
                                         "QPushButton:pressed { padding-top: 8px; }")
                              .arg(bg));
}

QPushButton* ConsoleView::make_button(QWidget* parent, const QString& text, const QString& bg) {
    auto* button = new QPushButton(text, parent);
    button->setFont(arial(12, true));
    button->setFlat(true);
    // Inside a dialog Qt makes push buttons auto-default, which would let Enter press one of them.
    // Both switches are turned off so that Enter does not act on a button made here.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    // Space must never press the button clicked last (a skipped song, a reopened dialog).
    button->setFocusPolicy(Qt::NoFocus);
    set_button_look(button, text, bg);
    return button;
}

// Compares mode with each of the three patterns and recolours all three buttons, so the one chosen
// before goes back to idle without being remembered. A mode that matches none leaves all of them
// idle. The present text is passed back in because set_button_look sets text as well as colour.
void ConsoleView::show_pattern(const QString& mode) const {
    set_button_look(btn_single, btn_single->text(),
                    mode == SINGLE_BINGO ? TALVIX_PINK : PATTERN_IDLE_BG);
    set_button_look(btn_double, btn_double->text(),
                    mode == DOUBLE_BINGO ? TALVIX_PINK : PATTERN_IDLE_BG);
    set_button_look(btn_blackout, btn_blackout->text(),
                    mode == BLACKOUT_BINGO ? TALVIX_PINK : PATTERN_IDLE_BG);
}

void ConsoleView::build(QMainWindow* root, const Start& start) {
    auto* central = new QWidget(root);
    central->setObjectName(QStringLiteral("console"));
    // The selector limits the background to this one widget. Without it the rule would pass down
    // to the child widgets.
    central->setStyleSheet(QStringLiteral("QWidget#console { background: %1; }").arg(TALVIX_NAVY));
    root->setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    build_header(central, outer, start);
    build_status_bar(central, outer);

    auto* main_area = new QWidget(central);
    auto* main_row = new QHBoxLayout(main_area);
    main_row->setContentsMargins(20, 10, 20, 10);
    main_row->setSpacing(0);
    // The stretch of 1 gives spare height to the main area, while the header and the status bar
    // above it keep their own height. Within the area the library and the control panel are both
    // added with stretch 1, so they share the spare width equally.
    outer->addWidget(main_area, 1);
    build_library_column(main_area, main_row, start);
    build_control_panel(main_area, main_row, start);
}

// Decodes the pictures whose places build_header reserved, so it belongs after build. A null
// pointer means that no place was reserved, or that an earlier call gave it up, and that picture
// is skipped. A failure with one picture does not affect the other.
void ConsoleView::show_header_pictures() {
    if (lbl_header_logo != nullptr) {
        const QImage loaded(logo_path_);
        if (loaded.isNull()) {
            // Its header read but its picture did not: the band goes on without it.
            lbl_header_logo->hide();
            // deleteLater waits for the event loop, so hide comes first to free the place in the
            // layout at once. Clearing the pointer afterwards keeps a later call from touching the
            // label.
            lbl_header_logo->deleteLater();
            lbl_header_logo = nullptr;
        } else {
            logo_img = loaded;
            logo_reduced = reduce_logo(loaded);
            // Normally this is the size reserved from the file's header. Taking it from the
            // decoded picture keeps the label right if the two should differ.
            lbl_header_logo->setFixedSize(logo_reduced.size());
            lbl_header_logo->setPixmap(QPixmap::fromImage(logo_reduced));
        }
    }
    if (host_qr_group != nullptr) {
        // 80 by 80 is the fixed size of the label made in build_header, so the two have to be
        // changed together.
        if (std::optional<QImage> qr = load_scaled_lanczos(host_qr_path_, 80, 80)) {
            host_qr_photo = *qr;
            lbl_host_qr_->setPixmap(QPixmap::fromImage(host_qr_photo));
        } else {
            // The whole group goes, so that the caption does not stay behind without its code. The
            // picture label is a child of the group and is destroyed with it, which is why its
            // pointer is cleared as well.
            host_qr_group->hide();
            host_qr_group->deleteLater();
            host_qr_group = nullptr;
            lbl_host_qr_ = nullptr;
        }
    }
}

void ConsoleView::build_header(QWidget* central, QVBoxLayout* outer, const Start& start) {
    auto* header = new QWidget(central);
    header->setStyleSheet(QStringLiteral("background: %1;").arg(TALVIX_NAVY));
    auto* header_row = new QHBoxLayout(header);
    header_row->setContentsMargins(0, 10, 0, 10);
    header_row->setSpacing(0);
    // The pictures are decoded once the console is on the screen (show_header_pictures); their
    // places are kept at their final sizes, read from the files' headers, so nothing moves.
    if (!start.logo_path.isEmpty()) {
        const QSize size = stated_picture_size(start.logo_path);
        // QSize counts zero as valid and only negative sizes as invalid, so a picture with no
        // width or no height needs the isEmpty test.
        if (size.isValid() && !size.isEmpty()) {
            // The path is copied into a member because the Start that setup_ui passes is a
            // temporary, gone by the time show_header_pictures reads the file.
            logo_path_ = start.logo_path;
            lbl_header_logo = new QLabel(header);
            lbl_header_logo->setFixedSize(reduced_logo_size(size));
            lbl_header_logo->setStyleSheet(QStringLiteral("background: %1;").arg(TALVIX_NAVY));
            header_row->addSpacing(10);
            header_row->addWidget(lbl_header_logo);
            header_row->addSpacing(10);
        }
    }
    auto* heading = make_label(header, QStringLiteral("TALVIX GAMES MUSIC BINGO"), arial(28, true),
                               TALVIX_PINK, TALVIX_NAVY);
    header_row->addSpacing(20);
    header_row->addWidget(heading);
    header_row->addSpacing(20);
    // The stretch takes up the spare width and so pushes the reset button and the check-in code to
    // the right edge.
    header_row->addStretch(1);
    auto* right_group = new QWidget(header);
    auto* right_row = new QHBoxLayout(right_group);
    right_row->setContentsMargins(10, 0, 10, 0);
    right_row->setSpacing(0);
    // The stated size serves only as a test that the file reads as a picture. The place itself is
    // a fixed 80 by 80, whatever the size of the file's picture.
    if (!start.host_qr_path.isEmpty() && stated_picture_size(start.host_qr_path).isValid()) {
        host_qr_path_ = start.host_qr_path;
        host_qr_group = new QWidget(right_group);
        auto* qr_column = new QVBoxLayout(host_qr_group);
        qr_column->setContentsMargins(10, 0, 10, 0);
        qr_column->setSpacing(0);
        auto* caption = make_label(host_qr_group, QStringLiteral("Host Check in"), arial(10, true),
                                   QStringLiteral("white"), TALVIX_NAVY);
        caption->setAlignment(Qt::AlignHCenter);
        lbl_host_qr_ = new QLabel(host_qr_group);
        lbl_host_qr_->setFixedSize(80, 80);
        lbl_host_qr_->setAlignment(Qt::AlignHCenter);
        qr_column->addWidget(caption);
        qr_column->addWidget(lbl_host_qr_, 0, Qt::AlignHCenter);
        right_row->addWidget(host_qr_group);
    }
    btn_master_reset =
        make_button(right_group, QStringLiteral("MASTER RESET"), QStringLiteral("#7f1d1d"));
    right_row->addSpacing(10);
    right_row->addWidget(btn_master_reset, 0, Qt::AlignVCenter);
    right_row->addSpacing(10);
    header_row->addWidget(right_group);
    header_row->addSpacing(10);
    outer->addWidget(header);
}

void ConsoleView::build_status_bar(QWidget* central, QVBoxLayout* outer) {
    auto* status = new QWidget(central);
    auto* status_row = new QHBoxLayout(status);
    status_row->setContentsMargins(20, 0, 20, 0);
    // The counter and the timer are kept as members so that their texts can be changed later; the
    // texts given here are just the starting ones.
    lbl_song_counter = make_label(status, QStringLiteral("Song: 0 / 0"), arial(14, true),
                                  QStringLiteral("white"), TALVIX_NAVY);
    lbl_countdown = make_label(status, QStringLiteral("TIMER: 00.0"), arial(24, true),
                               TALVIX_YELLOW, TALVIX_NAVY);
    status_row->addWidget(lbl_song_counter);
    status_row->addStretch(1);
    status_row->addWidget(lbl_countdown);
    outer->addWidget(status);
}

void ConsoleView::build_library_column(QWidget* main_area, QHBoxLayout* main_row,
                                       const Start& start) {
    auto* library = new QWidget(main_area);
    auto* lib = new QVBoxLayout(library);
    lib->setContentsMargins(10, 0, 10, 0);
    lib->setSpacing(0);
    lib->addWidget(make_label(library, QStringLiteral("1. GAME LIBRARY"), font_header(),
                              QStringLiteral("white"), TALVIX_NAVY),
                   0, Qt::AlignLeft);
    game_selector = new GameSelector(library);
    game_selector->setEditable(false);
    game_selector->setFont(arial(14));
    // Index -1 shows no entry. setup_ui sets it again after filling the list, since adding entries
    // to an empty combo box can select the first.
    game_selector->setCurrentIndex(-1);
    lib->addSpacing(5);
    lib->addWidget(game_selector);
    lib->addSpacing(5);
    auto* lib_buttons = new QWidget(library);
    auto* lib_buttons_row = new QHBoxLayout(lib_buttons);
    lib_buttons_row->setContentsMargins(0, 5, 0, 5);
    lib_buttons_row->setSpacing(4);
    btn_add_folder =
        make_button(lib_buttons, QStringLiteral("+ ADD FOLDER"), QStringLiteral("#1d4ed8"));
    btn_delete_game =
        make_button(lib_buttons, QStringLiteral("DELETE GAME"), QStringLiteral("#b91c1c"));
    lib_buttons_row->addWidget(btn_add_folder, 1);
    lib_buttons_row->addWidget(btn_delete_game, 1);
    lib->addWidget(lib_buttons);

    build_song_table(library, lib);
    // Starts empty; its object name lets style rules or lookups find it by name.
    lbl_game_check =
        make_label(library, QString(), arial(11, true), QStringLiteral("white"), TALVIX_NAVY);
    lbl_game_check->setObjectName(QStringLiteral("gameCheck"));
    lib->addSpacing(4);
    lib->addWidget(lbl_game_check);
    lib->addSpacing(6);
    btn_delete_track = make_button(library, QStringLiteral("DELETE TRACK"), TALVIX_RED);
    lib->addSpacing(5);
    lib->addWidget(btn_delete_track);
    lib->addSpacing(5);

    build_printing_section(library, lib, start);
    main_row->addWidget(library, 1);
}

void ConsoleView::build_song_table(QWidget* library, QVBoxLayout* lib) {
    tree = new QTableView(library);
    // setModel does not take ownership, so the model is made a child of the table and is destroyed
    // with it.
    track_table = new TrackTableModel(tree);
    tree->setModel(track_table);
    // A right click selects its row first, so the entry acts on the track clicked.
    act_set_start = new QAction(QStringLiteral("Set Start\u2026"), tree);
    tree->addAction(act_set_start);
    // With this policy the table builds its context menu from the actions added to it, so adding
    // act_set_start above is enough. What the action does is connected in wire_console.
    tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    tree->verticalHeader()->setVisible(false);
    tree->horizontalHeader()->setStretchLastSection(true);
    // The model has to be set before this line, because without its columns the header has no
    // section to resize. The last column then stretches over the width that is left.
    tree->setColumnWidth(0, 400);
    // Keeps a double click from opening a cell editor, since wire_console uses the double click to
    // rename a song.
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tree->setShowGrid(false);
    tree->setWordWrap(false);
    // The row height follows the font and has to be set before the minimum height below, which
    // reads it back.
    tree->verticalHeader()->setDefaultSectionSize(tree->fontMetrics().height() + 6);
    // Keeps at least eight rows in view below the header. With a font 17 pixels high a row is 23,
    // so a header of 24 gives 24 + 8 * 23 + 4 = 212 pixels.
    tree->setMinimumHeight(tree->horizontalHeader()->sizeHint().height() +
                           8 * tree->verticalHeader()->defaultSectionSize() + 4);
    lib->addSpacing(10);
    lib->addWidget(tree, 1);
}

void ConsoleView::build_printing_section(QWidget* library, QVBoxLayout* lib, const Start& start) {
    auto* printing = make_label(library, QStringLiteral("2. PRINTING"), font_header(),
                                QStringLiteral("white"), TALVIX_NAVY);
    lib->addSpacing(10);
    lib->addWidget(printing, 0, Qt::AlignLeft);
    auto* font_row = new QWidget(library);
    font_row->setObjectName(QStringLiteral("fontRow"));
    // The rule names fontRow, so the row's background does not spread to the label and slider
    // inside, which bring their own.
    font_row->setStyleSheet(
        QStringLiteral("QWidget#fontRow { background: %1; }").arg(PRINT_ROW_BG));
    auto* font_row_layout = new QHBoxLayout(font_row);
    font_row_layout->setContentsMargins(10, 10, 10, 10);
    font_row_layout->addWidget(
        make_plain_label(font_row, QStringLiteral("Font Size:"), PRINT_ROW_BG));
    font_row_layout->addSpacing(10);
    font_row_layout->addWidget(make_slider(font_row, CARD_FONT_MIN, CARD_FONT_MAX,
                                           start.settings.card_font_size, PRINT_ROW_BG,
                                           &slider_card_font));
    font_row_layout->addStretch(1);
    lib->addWidget(font_row);

    auto* layout_row = new QWidget(library);
    layout_row->setObjectName(QStringLiteral("layoutRow"));
    // arg replaces every %1 in the text, so the row and the radio buttons get the same background
    // from one argument. A radius of 6 on an indicator 12 pixels wide draws it round.
    layout_row->setStyleSheet(
        QStringLiteral(
            "QWidget#layoutRow { background: %1; } QRadioButton { color: white; background: %1; }"
            " QRadioButton::indicator { background: %2; border: 1px solid white; border-radius: "
            "6px;"
            " width: 12px; height: 12px; } QRadioButton::indicator:checked { background: white; }")
            .arg(PRINT_ROW_BG, TALVIX_NAVY));
    auto* layout_row_layout = new QHBoxLayout(layout_row);
    layout_row_layout->setContentsMargins(10, 4, 10, 4);
    radio_layout_1 = new QRadioButton(QStringLiteral("1 Card / Sheet"), layout_row);
    radio_layout_2 = new QRadioButton(QStringLiteral("2 Cards / Sheet"), layout_row);
    // A button group is exclusive by default, so checking one button unchecks the other.
    // show_setting relies on this and checks just the one it wants.
    auto* layout_group = new QButtonGroup(layout_row);
    layout_group->addButton(radio_layout_1);
    layout_group->addButton(radio_layout_2);
    // A print_layout other than 1 or 2 leaves both buttons off at this point. When bind_settings
    // shows the settings, the second button is checked for whatever is not 1.
    radio_layout_1->setChecked(start.settings.print_layout == QStringLiteral("1"));
    radio_layout_2->setChecked(start.settings.print_layout == QStringLiteral("2"));
    layout_row_layout->addWidget(radio_layout_1);
    layout_row_layout->addSpacing(20);
    layout_row_layout->addWidget(radio_layout_2);
    layout_row_layout->addStretch(1);
    lib->addSpacing(2);
    lib->addWidget(layout_row);
    lib->addSpacing(2);
    btn_generate = make_button(library, QStringLiteral("GENERATE PDF CARDS"), TALVIX_PINK);
    lib->addSpacing(5);
    lib->addWidget(btn_generate);
    lib->addSpacing(5);
}

void ConsoleView::build_control_panel(QWidget* main_area, QHBoxLayout* main_row,
                                      const Start& start) {
    auto* panel = new QFrame(main_area);
    panel->setObjectName(QStringLiteral("panel"));
    // The rule also covers labels and check boxes inside the panel, so they blend with its
    // background.
    panel->setStyleSheet(
        QStringLiteral("QFrame#panel { background: %1; border: 2px outset #475569; }"
                       " QFrame#panel QLabel, QFrame#panel QCheckBox { background: %1; }")
            .arg(PANEL_BG));
    auto* pan = new QVBoxLayout(panel);
    pan->setContentsMargins(15, 15, 15, 15);
    pan->setSpacing(0);
    // The sections add themselves to the same column, so the order of these calls is their order
    // from top to bottom.
    build_game_mode_section(panel, pan);
    build_player_settings(panel, pan, start);
    build_playback_controls(panel, pan, start);
    build_tools_section(panel, pan);
    main_row->addSpacing(10);
    main_row->addWidget(panel, 1);
}

void ConsoleView::build_game_mode_section(QWidget* panel, QVBoxLayout* pan) {
    add_panel_heading(panel, pan, QStringLiteral("GAME MODE TRIGGERS"), 5);
    auto* pattern_row = new QWidget(panel);
    auto* pattern_layout = new QHBoxLayout(pattern_row);
    pattern_layout->setContentsMargins(0, 5, 0, 5);
    pattern_layout->setSpacing(4);
    // All three buttons start idle; the set_game_mode call in setup_ui colours the chosen one.
    btn_single = make_button(pattern_row, QStringLiteral("SINGLE"), PATTERN_IDLE_BG);
    btn_double = make_button(pattern_row, QStringLiteral("DOUBLE"), PATTERN_IDLE_BG);
    btn_blackout = make_button(pattern_row, QStringLiteral("BLACKOUT"), PATTERN_IDLE_BG);
    pattern_layout->addWidget(btn_single, 1);
    pattern_layout->addWidget(btn_double, 1);
    pattern_layout->addWidget(btn_blackout, 1);
    pan->addWidget(pattern_row);
}

void ConsoleView::build_player_settings(QWidget* panel, QVBoxLayout* pan, const Start& start) {
    add_panel_heading(panel, pan, QStringLiteral("3. PLAYER CONTROLS"), 10);
    auto* fields = new QWidget(panel);
    auto* grid = new QGridLayout(fields);
    grid->setContentsMargins(0, 5, 0, 5);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(10);
    // A label, then its entry field in the next column.
    auto labelled_entry = [&](Setting setting, const QString& name, int row, int column) {
        // Each setting takes two columns, the label in the given one and the field in the next.
        // Calls therefore use columns 0, 2 and 4, and column 6 stays free for the stretch set
        // below.
        grid->addWidget(make_plain_label(fields, time_setting_label(setting), PANEL_BG), row,
                        column);
        QLineEdit* entry = make_entry(fields, name, setting, start.settings.seconds(setting));
        auto* holder = new QWidget(fields);
        auto* h = new QHBoxLayout(holder);
        // The grid has no horizontal spacing of its own, so this holder gives the field its 5
        // pixels on either side.
        h->setContentsMargins(5, 0, 5, 0);
        h->addWidget(entry);
        grid->addWidget(holder, row, column + 1);
        return entry;
    };
    // Whole seconds in the first row, the fades with a decimal point in the second.
    ent_start_offset = labelled_entry(Setting::StartOffset, QStringLiteral("start_offset"), 0, 0);
    ent_play_duration =
        labelled_entry(Setting::PlayDuration, QStringLiteral("play_duration"), 0, 2);
    ent_reveal_time = labelled_entry(Setting::RevealTime, QStringLiteral("reveal_time"), 0, 4);
    ent_fade_in_time = labelled_entry(Setting::FadeInTime, QStringLiteral("fade_in_time"), 1, 0);
    ent_fade_out_time = labelled_entry(Setting::FadeOutTime, QStringLiteral("fade_out_time"), 1, 2);
    grid->addWidget(make_plain_label(fields, QStringLiteral("TV Font:"), PANEL_BG), 2, 0);
    grid->addWidget(make_slider(fields, TV_FONT_MIN, TV_FONT_MAX, start.settings.tv_font_size,
                                PANEL_BG, &slider_tv_font),
                    2, 1, 1, 2, Qt::AlignLeft);
    // Every track at one loudness, its silent opening skipped; off plays each as it was made.
    chk_even_loudness = new QCheckBox(QStringLiteral("Even loudness"), fields);
    chk_even_loudness->setObjectName(QStringLiteral("evenLoudness"));
    chk_even_loudness->setChecked(start.settings.even_loudness);
    // A check box with the focus is toggled by Space, which is bound to play and pause. Without
    // focus it responds to the mouse and leaves that key alone.
    chk_even_loudness->setFocusPolicy(Qt::NoFocus);
    chk_even_loudness->setStyleSheet(
        QStringLiteral("QCheckBox { color: white; background: %1; spacing: 8px; }"
                       " QCheckBox::indicator { background: %2; border: 2px solid white;"
                       " width: 12px; height: 12px; }"
                       " QCheckBox::indicator:checked { background: %3; }")
            .arg(PANEL_BG, TALVIX_NAVY, TALVIX_GREEN));
    grid->addWidget(chk_even_loudness, 3, 0, 1, 4, Qt::AlignLeft);
    // The empty last column takes the spare width, so labels and fields stay together on the left.
    grid->setColumnStretch(6, 1);

    lbl_reveal_note = new QLabel(QStringLiteral("Reveal(s) is not less than Play(s): the title is "
                                                "never revealed while its snippet plays."),
                                 fields);
    lbl_reveal_note->setObjectName(QStringLiteral("revealNote"));
    lbl_reveal_note->setWordWrap(true);
    lbl_reveal_note->setFont(arial(10, true));
    lbl_reveal_note->setStyleSheet(
        QStringLiteral("color: %1; background: %2;").arg(TALVIX_YELLOW, PANEL_BG));
    lbl_reveal_note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Its place is kept while it is hidden, so that nothing on the panel moves when it shows.
    QSizePolicy keep_place = lbl_reveal_note->sizePolicy();
    keep_place.setRetainSizeWhenHidden(true);
    lbl_reveal_note->setSizePolicy(keep_place);
    // Hidden until show_setting compares the two times, which first happens when bind_settings
    // runs.
    lbl_reveal_note->hide();
    // Covers rows 1 and 2 and columns 4 to 6, the space to the right of the fade fields, which end
    // at column 3.
    grid->addWidget(lbl_reveal_note, 1, 4, 2, 3);
    pan->addWidget(fields);
}

void ConsoleView::build_playback_controls(QWidget* panel, QVBoxLayout* pan, const Start& start) {
    lbl_now_playing = new NowPlayingLine(QStringLiteral("READY"), arial(18, true), 400, panel);
    lbl_now_playing->setStyleSheet(
        QStringLiteral("color: %1; background: %2;").arg(TALVIX_GREEN, PANEL_BG));
    pan->addSpacing(15);
    pan->addWidget(lbl_now_playing, 0, Qt::AlignHCenter);
    pan->addSpacing(15);

    chk_auto_play = new QCheckBox(QStringLiteral("AUTO-PLAY"), panel);
    // Set before bind_settings connects the box, so the starting value is not written back to the
    // owner as if the host had changed it.
    chk_auto_play->setChecked(start.settings.auto_play_active);
    chk_auto_play->setStyleSheet(
        QStringLiteral("QCheckBox { color: white; background: %1; spacing: 8px; }"
                       " QCheckBox::indicator { background: %2; border: 2px solid white;"
                       " width: 12px; height: 12px; }"
                       " QCheckBox::indicator:checked { background: %3; }")
            .arg(PANEL_BG, TALVIX_NAVY, TALVIX_GREEN));
    pan->addWidget(chk_auto_play, 0, Qt::AlignHCenter);

    auto* transport = new QWidget(panel);
    auto* transport_row = new QHBoxLayout(transport);
    transport_row->setContentsMargins(0, 10, 0, 10);
    transport_row->setSpacing(10);
    btn_play_pause = make_button(transport, QStringLiteral("PLAY / PAUSE"), TALVIX_GREEN);
    btn_next = make_button(transport, QStringLiteral("NEXT SONG >>"), TALVIX_BLUE);
    transport_row->addWidget(btn_play_pause, 1);
    transport_row->addWidget(btn_next, 1);
    pan->addWidget(transport);

    auto* stop_row = new QWidget(panel);
    auto* stop_layout = new QHBoxLayout(stop_row);
    stop_layout->setContentsMargins(0, 5, 0, 5);
    stop_layout->setSpacing(10);
    btn_stop = make_button(stop_row, QStringLiteral("STOP"), TALVIX_ORANGE);
    btn_mute = make_button(stop_row, QStringLiteral("TALKOVER"), TALVIX_YELLOW);
    stop_layout->addWidget(btn_stop, 1);
    stop_layout->addWidget(btn_mute, 1);
    pan->addWidget(stop_row);

    history_list = new QListWidget(panel);
    history_list->setFont(arial(11));
    history_list->setStyleSheet(
        QStringLiteral("QListWidget { color: white; background: %1; border: 1px solid #334155; }")
            .arg(TALVIX_NAVY));
    // Shows about six lines and keeps that height; longer histories scroll. With a font 17 pixels
    // high this is 17 * 6 + 12 = 114 pixels.
    history_list->setFixedHeight(QFontMetrics(arial(11)).height() * 6 + 12);
    // A click in the history does not take the keyboard focus away from where it was.
    history_list->setFocusPolicy(Qt::NoFocus);
    pan->addSpacing(5);
    pan->addWidget(history_list);
    pan->addSpacing(5);
}

void ConsoleView::build_tools_section(QWidget* panel, QVBoxLayout* pan) {
    add_panel_heading(panel, pan, QStringLiteral("4. TOOLS"), 5);
    btn_bingo = make_button(panel, QStringLiteral("BINGO / PAUSE"), TALVIX_PINK);
    pan->addSpacing(10);
    pan->addWidget(btn_bingo);
    pan->addSpacing(10);
    btn_manual = make_button(panel, QStringLiteral("USER MANUAL"), QStringLiteral("#64748b"));
    pan->addSpacing(2);
    pan->addWidget(btn_manual);
    pan->addSpacing(2);
    // The stretch keeps the TV button at the bottom of the panel, apart from the tools above it.
    pan->addStretch(1);
    btn_open_tv = make_button(panel, QStringLiteral("OPEN TV SCREEN"), TALVIX_PURPLE);
    pan->addSpacing(10);
    pan->addWidget(btn_open_tv);
    pan->addSpacing(10);
}

// Gives the entry field of a time setting, and null for the others. bind_settings and show_setting
// use the result without testing it, so a setting added to TIME_SETTINGS needs a case here too.
QLineEdit* ConsoleView::time_entry(Setting setting) const {
    switch (setting) {
        case Setting::StartOffset:
            return ent_start_offset;
        case Setting::PlayDuration:
            return ent_play_duration;
        case Setting::RevealTime:
            return ent_reveal_time;
        case Setting::FadeInTime:
            return ent_fade_in_time;
        case Setting::FadeOutTime:
            return ent_fade_out_time;
        default:
            return nullptr;
    }
}

// Needs the widgets from build. Connections into the owner use it as their context, so they end if
// the owner is destroyed; the lambdas hold it by reference. Controls are connected before the
// values are shown at the end, so a control that has to correct its value then also reports it to
// the owner.
void ConsoleView::bind_settings(SettingsOwner& owner) {
    for (const Setting setting : TIME_SETTINGS) {
        QLineEdit* entry = time_entry(setting);
        QObject::connect(
            entry, &QLineEdit::textChanged, &owner,
            [&owner, setting](const QString& text) { owner.set_time_text(setting, text); });
    }
    QObject::connect(chk_auto_play, &QCheckBox::toggled, &owner,
                     [&owner](bool on) { owner.set_auto_play(on); });
    QObject::connect(chk_even_loudness, &QCheckBox::toggled, &owner,
                     [&owner](bool on) { owner.set_even_loudness(on); });
    QObject::connect(radio_layout_1, &QRadioButton::toggled, &owner, [&owner](bool on) {
        // Switching makes both buttons emit toggled. Going from 1 to 2, the first reports off and
        // is ignored, and the second reports on and writes 2, so one switch writes one value.
        if (on) {
            owner.set_print_layout(QStringLiteral("1"));
        }
    });
    QObject::connect(radio_layout_2, &QRadioButton::toggled, &owner, [&owner](bool on) {
        if (on) {
            owner.set_print_layout(QStringLiteral("2"));
        }
    });
    QObject::connect(slider_card_font, &QSlider::valueChanged, &owner,
                     [&owner](int points) { owner.set_card_font_size(points); });
    QObject::connect(slider_tv_font, &QSlider::valueChanged, &owner,
                     [&owner](int points) { owner.set_tv_font_size(points); });

    // The note label is the context object, so the connection ends when that label is destroyed
    // and the lambda does not run once it is gone.
    QObject::connect(&owner, &SettingsOwner::changed, lbl_reveal_note,
                     [this, &owner](Setting setting) { show_setting(owner, setting); });
    // The owner's changed signal reports later changes only, so what it holds now is shown here
    // once. This also decides whether the reveal note is visible at the start.
    for (const Setting setting : TIME_SETTINGS) {
        show_setting(owner, setting);
    }
    for (const Setting setting : {Setting::AutoPlay, Setting::EvenLoudness, Setting::PrintLayout,
                                  Setting::CardFontSize, Setting::TvFontSize}) {
        show_setting(owner, setting);
    }
}

// Brings one control into line with the owner. Settings that are not times are handled in the
// switch and return; what falls through is taken to be a time, with a field found by time_entry.
void ConsoleView::show_setting(const SettingsOwner& owner, Setting setting) const {
    const ConsoleSettings& value = owner.value();
    switch (setting) {
        case Setting::AutoPlay:
            chk_auto_play->setChecked(value.auto_play_active);
            return;
        case Setting::EvenLoudness:
            chk_even_loudness->setChecked(value.even_loudness);
            return;
        case Setting::PrintLayout:
            (value.print_layout == QStringLiteral("1") ? radio_layout_1 : radio_layout_2)
                ->setChecked(true);
            return;
        case Setting::CardFontSize:
            slider_card_font->setValue(value.card_font_size);
            return;
        case Setting::TvFontSize:
            slider_tv_font->setValue(value.tv_font_size);
            return;
        default:
            break;
    }
    // A time: a field whose text is not a number keeps it, so the host sees what to correct; a
    // field that already reads as the number keeps the host's way of writing it.
    QLineEdit* entry = time_entry(setting);
    // The text is left alone while the owner cannot read it as a number.
    if (owner.readable(setting)) {
        const Result<double> shown = read_real_setting(entry->text(), {});
        const double seconds = value.seconds(setting);
        // Compares numbers, not texts. A fade field reading 1.50 equals 1.5 and is kept, which
        // also spares the host a cursor jump while typing. The other times are whole seconds, so
        // the text's value is cut to its whole part first: 05 matches 5. Text that cannot be read
        // counts as different and is replaced.
        const bool same = shown && (is_real_time_setting(setting) ? *shown == seconds
                                                                  : std::trunc(*shown) == seconds);
        if (!same) {
            entry->setText(time_text(setting, seconds));
        }
    }
    // The note depends on both times, so a change to either one decides it again.
    if (setting == Setting::PlayDuration || setting == Setting::RevealTime) {
        const Result<int> play = owner.play_duration();
        const Result<int> reveal = owner.reveal_time();
        // Equal times count as too late: with Play at 20, a Reveal of 20 shows the note and 19
        // hides it. If either time cannot be read there is nothing to compare, and the note stays
        // hidden.
        lbl_reveal_note->setVisible(play && reveal && *reveal >= *play);
    }
}
