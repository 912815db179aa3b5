#pragma once

#include "common/console_settings.h"

#include <QImage>
#include <QString>

class NowPlayingLine;
class QAction;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QPushButton;
class QRadioButton;
class QSlider;
class QTableView;
class TrackTableModel;
class QVBoxLayout;
class QWidget;

// The host console's widgets and their look, built on the main window region by region. It holds
// nothing of the round: the app connects each control to its operation and shows its state.
class ConsoleView {
public:
    // What the console shows when it is built.
    struct Start {
        QString logo_path;     // empty: no logo in the title band
        QString host_qr_path;  // empty: no host check-in code
        ConsoleSettings settings;
    };
    // Builds every region as the main window's central widget.
    void build(QMainWindow* root, const Start& start);

    // A flat button in the console's style, which never takes the keyboard focus.
    static QPushButton* make_button(QWidget* parent, const QString& text, const QString& bg);
    // Recolours and relabels a button made by make_button.
    static void set_button_look(QPushButton* button, const QString& text, const QString& bg);
    // The pattern buttons: the one of `mode` lit, the others idle.
    void show_pattern(const QString& mode) const;
    // The setting controls edit `owner`'s value and show it when it changes.
    void bind_settings(SettingsOwner& owner);
    // The entry field of a time setting.
    QLineEdit* time_entry(Setting setting) const;

    // Decodes the title band's pictures into the places build() kept for them: a picture whose
    // file cannot be decoded after all leaves its place out.
    void show_header_pictures();

    // The logo as loaded, and as the title band shows it.
    QImage logo_img;
    QImage logo_reduced;
    QImage host_qr_photo;

    // Title band and status line.
    QLabel* lbl_header_logo = nullptr;  // none when there is no logo
    QWidget* host_qr_group = nullptr;   // none when there is no host code
    QPushButton* btn_master_reset = nullptr;
    QLabel* lbl_song_counter = nullptr;
    QLabel* lbl_countdown = nullptr;
    // Library column and printing.
    QComboBox* game_selector = nullptr;
    QPushButton* btn_add_folder = nullptr;
    QPushButton* btn_delete_game = nullptr;
    // The track table and its rows.
    QTableView* tree = nullptr;
    TrackTableModel* track_table = nullptr;
    // "Set Start…" on the table's right-click menu.
    QAction* act_set_start = nullptr;
    QLabel* lbl_game_check = nullptr;
    QPushButton* btn_delete_track = nullptr;
    QSlider* slider_card_font = nullptr;
    QRadioButton* radio_layout_1 = nullptr;
    QRadioButton* radio_layout_2 = nullptr;
    QPushButton* btn_generate = nullptr;
    // Control panel.
    QPushButton* btn_single = nullptr;
    QPushButton* btn_double = nullptr;
    QPushButton* btn_blackout = nullptr;
    QLineEdit* ent_start_offset = nullptr;
    QLineEdit* ent_play_duration = nullptr;
    QLineEdit* ent_reveal_time = nullptr;
    QLineEdit* ent_fade_in_time = nullptr;
    QLineEdit* ent_fade_out_time = nullptr;
    // Shows only while Reveal(s) is not less than Play(s).
    QLabel* lbl_reveal_note = nullptr;
    QSlider* slider_tv_font = nullptr;
    NowPlayingLine* lbl_now_playing = nullptr;
    QCheckBox* chk_auto_play = nullptr;
    QCheckBox* chk_even_loudness = nullptr;
    QPushButton* btn_play_pause = nullptr;
    QPushButton* btn_next = nullptr;
    QPushButton* btn_stop = nullptr;
    QPushButton* btn_mute = nullptr;
    QListWidget* history_list = nullptr;
    // Tools.
    QPushButton* btn_bingo = nullptr;
    QPushButton* btn_manual = nullptr;
    QPushButton* btn_open_tv = nullptr;

private:
    void show_setting(const SettingsOwner& owner, Setting setting) const;
    // The title band: logo, heading, host QR code and MASTER RESET.
    void build_header(QWidget* central, QVBoxLayout* outer, const Start& start);
    // The song counter and the countdown under the title band.
    void build_status_bar(QWidget* central, QVBoxLayout* outer);
    // The left column: game library, song table and printing.
    void build_library_column(QWidget* main_area, QHBoxLayout* main_row, const Start& start);
    void build_song_table(QWidget* library, QVBoxLayout* lib);
    // The printing rows: card font size, cards per sheet, GENERATE PDF CARDS.
    void build_printing_section(QWidget* library, QVBoxLayout* lib, const Start& start);
    // The right column: the control panel frame and its sections.
    void build_control_panel(QWidget* main_area, QHBoxLayout* main_row, const Start& start);
    // The SINGLE / DOUBLE / BLACKOUT pattern buttons.
    void build_game_mode_section(QWidget* panel, QVBoxLayout* pan);
    // The snippet, fade and TV font settings.
    void build_player_settings(QWidget* panel, QVBoxLayout* pan, const Start& start);
    // Now playing, auto-play, the transport buttons and the history list.
    void build_playback_controls(QWidget* panel, QVBoxLayout* pan, const Start& start);
    // BINGO / PAUSE, USER MANUAL and OPEN TV SCREEN.
    void build_tools_section(QWidget* panel, QVBoxLayout* pan);

    // Where the title band's pictures come from, and the check-in code's place.
    QString logo_path_;
    QString host_qr_path_;
    QLabel* lbl_host_qr_ = nullptr;
};
