/*
 * Connects the host console's widgets to the operations of the application object. setup_ui has
 * the view build its widgets first, then ties them to the settings owner, the click handlers and
 * the keyboard, because those later steps use the widget pointers that the build creates. From
 * then on clicks and bound keys lead to operations of the application, while setting changes come
 * back through the owner's changed signal and are copied into plain members. The chosen pattern is
 * held in round.pattern, and show_pattern colours the buttons from it.
 */
#include "app/talvix_bingo_app.h"
#include "app/console_view.h"
#include "app/keyboard_control.h"
#include "common/palette.h"
#include "common/ui_fonts.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// An empty command leaves the button unconnected, since calling an empty std::function would
// throw. With this as the connection's context, Qt drops the connection when the application
// object is destroyed.
QPushButton* TalvixBingoApp::create_mac_button(QWidget* parent, const QString& text,
                                               const std::function<void()>& command,
                                               const QString& bg) {
    QPushButton* button = ConsoleView::make_button(parent, text, bg);
    if (command) {
        QObject::connect(button, &QPushButton::clicked, this, [command]() { command(); });
    }
    return button;
}

void TalvixBingoApp::setup_ui() {
    view_.build(root, {.logo_path = has_logo ? logo_path : QString(),
                       .host_qr_path = has_host_qr ? host_qr_path : QString(),
                       .settings = console_settings_.value()});
    view_.bind_settings(console_settings_);
    // The changed signal is connected later, in wire_console, so the starting values have to be
    // copied by hand here.
    take_console_settings();
    wire_console();
    set_game_mode(SINGLE_BINGO);
    bind_console_keys();
    refresh_game_selector();
    // Leaves no game chosen. Setting the index in code does not emit activated, so
    // on_game_selected is not run by this line.
    view_.game_selector->setCurrentIndex(-1);
}

void TalvixBingoApp::wire_console() {
    const auto on_click = [this](QPushButton* button, void (TalvixBingoApp::*operation)()) {
        connect(button, &QPushButton::clicked, this, [this, operation] { (this->*operation)(); });
    };
    on_click(view_.btn_master_reset, &TalvixBingoApp::wipe_all_memory);
    on_click(view_.btn_add_folder, &TalvixBingoApp::add_new_game);
    on_click(view_.btn_delete_game, &TalvixBingoApp::delete_game);
    on_click(view_.btn_delete_track, &TalvixBingoApp::delete_single_track);
    on_click(view_.btn_generate, &TalvixBingoApp::generate_cards);
    on_click(view_.btn_next, &TalvixBingoApp::play_next_song);
    on_click(view_.btn_stop, &TalvixBingoApp::stop_audio);
    on_click(view_.btn_mute, &TalvixBingoApp::toggle_mute);
    on_click(view_.btn_bingo, &TalvixBingoApp::show_bingo_popup);
    on_click(view_.btn_manual, &TalvixBingoApp::show_manual);
    on_click(view_.btn_open_tv, &TalvixBingoApp::open_second_screen);
    connect(view_.btn_play_pause, &QPushButton::clicked, this, [this] { toggle_play_pause(); });
    connect(view_.btn_single, &QPushButton::clicked, this, [this] { set_game_mode(SINGLE_BINGO); });
    connect(view_.btn_double, &QPushButton::clicked, this, [this] { set_game_mode(DOUBLE_BINGO); });
    connect(view_.btn_blackout, &QPushButton::clicked, this,
            [this] { set_game_mode(BLACKOUT_BINGO); });

    connect(view_.game_selector, &QComboBox::activated, this, [this](int) { on_game_selected(); });
    connect(view_.tree, &QTableView::doubleClicked, this,
            [this](const QModelIndex&) { rename_song_permanent(); });
    connect(view_.act_set_start, &QAction::triggered, this, [this] { set_track_start(); });
    // Leaving either field after a change checks the game's tracks against the new snippet.
    for (QLineEdit* entry : {view_.ent_start_offset, view_.ent_play_duration}) {
        // editingFinished comes on Enter or on leaving the field, not per keystroke; by then the
        // owner has had the text through textChanged.
        connect(entry, &QLineEdit::editingFinished, this, [this] { on_snippet_settings_edited(); });
    }
    connect(&console_settings_, &SettingsOwner::changed, this, [this] { take_console_settings(); });
}

// Copies all five values whichever setting changed. The times are not among them; they are read
// from the owner when needed, through read_start_offset and its neighbours.
void TalvixBingoApp::take_console_settings() {
    const ConsoleSettings& value = console_settings_.value();
    auto_play_active = value.auto_play_active;
    even_loudness = value.even_loudness;
    print_layout = value.print_layout;
    card_font_size = value.card_font_size;
    tv_font_size = value.tv_font_size;
}

void TalvixBingoApp::bind_console_keys() {
    // STOP has no key: it ends the round.
    keyboard_control = new KeyboardControl(this, [this](const QWidget* window) {
        // second_window is looked up when the test runs, so a TV window opened after the keys were
        // bound is accepted too.
        return window == root || (second_window && window == second_window.data());
    });
    keyboard_control->bind(Qt::Key_Space, view_.btn_play_pause);
    keyboard_control->bind(Qt::Key_N, view_.btn_next);
    keyboard_control->bind(Qt::Key_Right, view_.btn_next);
    keyboard_control->bind(Qt::Key_B, view_.btn_bingo);
    keyboard_control->bind(Qt::Key_T, view_.btn_mute);
    keyboard_control->bind(Qt::Key_M, [this] { mark_track_start(); });
    // These names are separate text from the bindings above, so a changed key has to be changed in
    // both places.
    KeyboardControl::name_keys(view_.btn_play_pause, QStringLiteral("Space"));
    KeyboardControl::name_keys(view_.btn_next, QStringLiteral("N or Right arrow"));
    KeyboardControl::name_keys(view_.btn_bingo, QStringLiteral("B"));
    KeyboardControl::name_keys(view_.btn_mute, QStringLiteral("T"));
}

// Notes a Pattern event only when the pattern differs: choosing DOUBLE twice in a row notes one.
// The redraw runs either way, so the call in setup_ui colours the buttons even if the round
// already holds SINGLE_BINGO.
void TalvixBingoApp::set_game_mode(const QString& mode) {
    const bool changed = round.pattern != mode;
    round.pattern = mode;
    if (changed) {
        note_round(RoundEvent::Kind::Pattern, mode);
    }
    show_pattern();
}

void TalvixBingoApp::show_pattern() {
    view_.show_pattern(round.pattern);
    if (second_window) {
        draw_tv_static_elements();
    }
}

void TalvixBingoApp::show_manual() {
    // Qt::Window makes this a separate window although root is its parent, and the parent link
    // destroys it along with root. Each call opens another one.
    auto* window = new QWidget(root, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Host Manual"));
    window->resize(700, 800);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QPlainTextEdit(window);
    text->setObjectName(QStringLiteral("manualText"));
    text->setFont(arial(12));
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setStyleSheet(QStringLiteral("QPlainTextEdit { color: white; background: %1;"
                                       " padding: 15px; border: none; }")
                            .arg(TALVIX_NAVY));
    text->setPlainText(constants.USER_MANUAL_TEXT);
    text->setReadOnly(true);
    layout->addWidget(text);
    manual_windows.emplace_back(window);
    window->show();
}

// The Result may hold a failure instead of a number, so callers test it before use.
Result<int> TalvixBingoApp::read_start_offset() const {
    return console_settings_.start_offset();
}
Result<int> TalvixBingoApp::read_play_duration() const {
    return console_settings_.play_duration();
}
Result<int> TalvixBingoApp::read_reveal_time() const {
    return console_settings_.reveal_time();
}
Result<double> TalvixBingoApp::read_fade_in_time() const {
    return console_settings_.fade_in_time();
}
Result<double> TalvixBingoApp::read_fade_out_time() const {
    return console_settings_.fade_out_time();
}
