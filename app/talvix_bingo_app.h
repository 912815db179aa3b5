#pragma once

#include "app/now_playing_line.h"
#include "cards/card_types.h"
#include "common/background.h"
#include "common/clock.h"
#include "common/dialogs.h"
#include "common/tracked_dialogs.h"
#include "common/result.h"
#include "guest/guest_placement.h"
#include "library/track.h"
#include "playback/audio_output.h"
#include "playback/countdown.h"
#include "playback/round.h"
#include "playback/round_journal.h"
#include "playback/game_check.h"

#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QTimer>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

struct CardPrintRun;
struct FolderWalk;
struct StoreLoad;
class KeyboardControl;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QPushButton;
class QRadioButton;
class QSettings;
class QSlider;
class QTableWidget;
class QTimer;
class QVBoxLayout;
class QWidget;

// Fixed once at start-up, before the app object exists.
struct StartupConstants {
    QString USER_HOME;
    QString DATA_FOLDER;
    QString LIBRARY_FILE;
    QString CARDS_FILE;
    QString WIN_SOUND_PATH;
    bool TAG_READER_OK = true;
    QString USER_MANUAL_TEXT;
    // Where the shipped assets live; `resource_path` joins names to it.
    QString resource_dir;
    // The INI file of the remembered settings; empty: the platform's own place.
    QString settings_file;
    // What the countdown and the reveal measure time with; empty: the real monotonic clock.
    std::shared_ptr<const Clock> clock;
};

// The one application object: owns the app state and the windows. Operations keep the names the
// host's actions are known by; each subsystem's operations live in their own source file.
class TalvixBingoApp : public QObject {
    Q_OBJECT

public:
    TalvixBingoApp(QMainWindow* root, StartupConstants constants, Dialogs& dialogs);
    ~TalvixBingoApp() override;

    QString resource_path(const QString& name) const;
    // A store file that was kept aside (or could not be): the host is warned once the window is
    // up. Returns whether the file must never be saved over.
    bool report_damaged_store(const QString& path, const StoreLoad& load);
    // Closing the console ends the program, whatever else is open: the audio stops, every other
    // window closes, and the event loop quits. Runs once; later calls do nothing.
    void shut_down();
    bool shutting_down = false;

    // ---- Console (console.cpp) ----
    QPushButton* create_mac_button(QWidget* parent, const QString& text,
                                   const std::function<void()>& command, const QString& bg);
    void setup_ui();

private:
    // The console's regions, built by setup_ui in this order.
    // The title band: logo, heading, host QR code and MASTER RESET.
    void build_header(QWidget* central, QVBoxLayout* outer);
    // The song counter and the countdown under the title band.
    void build_status_bar(QWidget* central, QVBoxLayout* outer);
    // The left column: game library, song table and printing.
    void build_library_column(QWidget* main_area, QHBoxLayout* main_row);
    // The song table of the chosen game.
    void build_song_table(QWidget* library, QVBoxLayout* lib);
    // The printing rows: card font size, cards per sheet, GENERATE PDF CARDS.
    void build_printing_section(QWidget* library, QVBoxLayout* lib);
    // The right column: the control panel frame and its sections.
    void build_control_panel(QWidget* main_area, QHBoxLayout* main_row);
    // The SINGLE / DOUBLE / BLACKOUT pattern buttons.
    void build_game_mode_section(QWidget* panel, QVBoxLayout* pan);
    // The snippet, fade and TV font settings.
    void build_player_settings(QWidget* panel, QVBoxLayout* pan);
    // Now playing, auto-play, the transport buttons and the history list.
    void build_playback_controls(QWidget* panel, QVBoxLayout* pan);
    // BINGO / PAUSE, USER MANUAL and OPEN TV SCREEN.
    void build_tools_section(QWidget* panel, QVBoxLayout* pan);
    // The console's keyboard shortcuts.
    void bind_console_keys();

public:
    void set_game_mode(const QString& mode);
    void show_manual();
    // Recolours a flat button made by create_mac_button.
    static void set_button_look(QPushButton* button, const QString& text, const QString& bg);
    // The settings, read from their entry fields when used; a failure names the field.
    Result<int> read_start_offset() const;
    Result<int> read_play_duration() const;
    Result<int> read_reveal_time() const;
    Result<double> read_fade_in_time() const;
    Result<double> read_fade_out_time() const;

    // ---- Remembered settings (app_settings.cpp) ----
    // The console's settings as the host left them last time; a fresh user keeps the defaults.
    void restore_settings();
    // From now on every change of a setting is remembered.
    void remember_settings();
    // Forgets everything remembered (MASTER RESET).
    void forget_settings();
    // The guest screen's last place (screen, full screen, geometry), kept for the next start.
    void remember_guest_placement();
    std::unique_ptr<QSettings> settings;

    // ---- Library (app_library.cpp) ----
    void load_library();
    // Writes the library file in the background; false when its file is locked. A failed write
    // shows the "Error" box when it comes back.
    bool save_library();
    static constexpr const char* LIBRARY_LANE = "library";
    void add_new_game();
    // The folder of a new game being walked and its titles read on the background pool.
    bool importing() const { return import_cancel_ != nullptr; }
    void on_game_selected();
    void rename_song_permanent();
    void delete_single_track();
    void delete_game();
    void wipe_all_memory();
    // Sets the selector's list to the library's names, in library order.
    void refresh_game_selector();

    // ---- Audio (talvix_bingo_app.cpp) ----
    // Opens the sound device and loads the win sound (a win sound that fails is told once).
    Result<void> open_audio_output();
    // Whether the device is open, trying to open it when it is not; a failure is shown.
    bool ensure_audio();
    bool win_sound_warned = false;

    // ---- Playback (app_playback.cpp) ----
    void play_next_song();
    // A song's track is being opened on a worker; it starts when ready unless this is cleared.
    bool track_loading = false;
    // PAUSE (or the verification dialog) came while the track was opening.
    bool pause_when_ready = false;
    void force_register_history();
    void stop_audio_logic();
    void stop_audio();
    void toggle_play_pause(bool force_pause = false);
    // A countdown run over `remaining_play_time` for the current song.
    void start_timer_thread();
    // A run's time is up: reached only through the countdown, which drops stale expiries.
    void handle_timer_expiry();
    Countdown& countdown() { return *countdown_; }
    void toggle_mute();
    // Fails only when the "Reveal(s):" field cannot be read.
    Result<void> update_second_screen_reveal(std::optional<double> delay_ms = std::nullopt);
    void reveal_current_song();
    // The guest screen just opened: schedule the current song's reveal if it is still due.
    void schedule_reveal_on_guest_open();
    // Cancels a pending auto-play, if any.
    void cancel_auto_play();
    // The auto-play delay has run out: the next song starts unless the host is being asked
    // something, in which case it starts once every question is answered.
    void run_auto_play();
    // A question just closed: what waited for it goes on, once the caller has had its answer.
    void after_dialogs_closed();
    // What the background pool hands back (a print run's end, an import, a failed save) waits
    // while the host is being asked something or is checking a card, then runs in order.
    void when_host_free(std::function<void()> call);
    void run_waiting_for_host();
    std::vector<std::function<void()>> waiting_for_host_;

    // ---- The round on disk (app_round.cpp) ----
    void start_round_journal();
    // Hands the round to the journal when a round is under way.
    void save_round();
    // The round ended (`ending` says how): its log goes to the rounds folder and its file goes.
    void end_round(const QString& ending);
    // Records what happened in the round under way, then saves it.
    void note_round(RoundEvent::Kind kind, const QString& text = {}, const QString& detail = {});
    // Counter, history list and pattern buttons as the round holds them.
    void show_round();
    void show_pattern();
    // At start-up, before anything can write the round file: reads a round file left by a round
    // that did not end (a damaged one is kept aside).
    void find_leftover_round();
    // Then, once the window is up: the host is told of a damaged file, or asked whether to resume
    // the round left over.
    void offer_resume();
    std::optional<SavedRound> leftover_round;
    std::optional<QString> leftover_warning;
    void report_round_failure(const QString& message);
    std::unique_ptr<RoundJournal> round_journal;
    // A resumed round's song: current, but nothing sounds until the host starts the next one.
    bool song_resumed_silent = false;

    // ---- Cards (app_cards.cpp) ----
    void load_cards_memory();
    // Writes the card store to `file`. A print run calls it on the background pool, with its own
    // copy of the store; a locked file was refused before the run began.
    static Result<void> save_cards_memory(const QString& file, const CardDatabase& cards);
    void generate_cards();
    // A print run under way on the background pool: its PDF and its store write. GENERATE PDF
    // CARDS and MASTER RESET wait for it; the show goes on.
    bool printing() const { return print_cancel_ != nullptr; }
    // The background lane of the card store's writes.
    static constexpr const char* CARD_STORE_LANE = "card store";
    // Opens a finished card sheet with the desktop's default application (never through a
    // shell); false when it could not. Tests put a recorder here instead of a viewer.
    static bool open_with_desktop(const QString& path);
    std::function<bool(const QString& path)> open_card_sheet = &TalvixBingoApp::open_with_desktop;

    // ---- Winner check (app_verify.cpp) ----
    void show_bingo_popup();
    void process_popup_verify();
    bool check_pattern_win(const CardRecord& card_songs) const;
    void close_pop_and_continue(std::optional<QString> next_mode);
    // The verification dialog's buttons and pattern line, while it is open (tests press them).
    QPointer<QPushButton> pop_btn_verify;
    QPointer<QPushButton> pop_btn_clear_grid;
    QPointer<QPushButton> pop_btn_single;
    QPointer<QPushButton> pop_btn_double;
    QPointer<QPushButton> pop_btn_blackout;
    QPointer<QPushButton> pop_btn_continue;
    QPointer<QLabel> pop_lbl_pattern;
    // Below the card field: the song at which the card met the pattern, or how far it is.
    QPointer<QLabel> pop_lbl_call;

    // ---- Game check (app_game_check.cpp) ----
    // Checks every track of the current game in the background; a check already running stops.
    void start_game_check();
    void cancel_game_check();
    // Start(s) or Play(s) was left: checks again when the snippet they make has changed.
    void on_snippet_settings_edited();
    // Tracks of the current game found unable to play, so far.
    int game_check_failures() const;
    // Before printing cards for a game with tracks that cannot play: whether to print anyway.
    bool confirm_print_with_unplayable_tracks();
    void on_game_check_track(int run, std::size_t index, const TrackVerdict& verdict);
    void on_game_check_done(int run);
    void show_game_check_line();
    struct GameCheckView {
        int run = 0;
        bool running = false;
        std::vector<QString> files;
        std::vector<std::optional<TrackVerdict>> verdicts;
        std::size_t checked = 0;
        int start_seconds = -1;
        int play_seconds = -1;
    };
    GameCheckView game_check_view;
    // One worker leaves the other core to the UI and the audio during a show.
    int game_check_workers = 1;
    QLabel* lbl_game_check = nullptr;

    // ---- Keyboard (console.cpp, keyboard_control.cpp) ----
    KeyboardControl* keyboard_control = nullptr;

    // ---- Guest screen (app_guest.cpp) ----
    void open_second_screen();
    void close_second_screen();
    // Puts a new guest window where it belongs, before it shows: back where it last was in this
    // run, or on a screen of its own. Returns whether it is to show full screen.
    bool place_guest_window(QWidget* window);
    std::optional<GuestLastPlace> guest_last_place;
    QRect guest_last_geometry;
    void update_tv_frame();
    void draw_tv_static_elements();
    void clear_tv_verification();

    // ---- Start-up constants ----
    const StartupConstants constants;
    // Every dialog goes through here, so that timers can tell when the host is being asked.
    TrackedDialogs dialogs_in_use;
    Dialogs& dialogs;

    // ---- App state, in the constructor's order ----
    QMainWindow* root = nullptr;
    AudioOutput audio;
    bool audio_enabled = false;
    SoundHandle win_sound;
    GameLibrary games_library;
    // The round under way; the fields below that name its parts are views into it, so that every
    // operation changes the round first and the console then shows what it holds.
    Round round;
    TrackListPtr& current_playlist = round.playlist;
    std::vector<int>& play_queue = round.play_queue;
    std::vector<QString>& played_history = round.played_history;
    CardDatabase card_database;
    std::set<QString>& played_song_titles = round.played_song_titles;
    std::optional<QString>& current_song = round.current_song;
    // Read by the countdown workers; shared so a worker can never outlive what it reads.
    std::shared_ptr<std::atomic<int>> current_song_id = std::make_shared<std::atomic<int>>(0);
    bool is_playing = false;
    bool is_paused = false;
    bool is_muted = false;
    bool auto_play_active = true;
    QString print_layout = QStringLiteral("2");
    QString logo_path, qr_path, tv_bg_path, host_qr_path;
    bool has_logo = false, has_qr = false, has_tv_bg = false, has_host_qr = false;
    int card_font_size = 11;
    int tv_font_size = 60;
    double remaining_play_time = 0.0;
    double last_start_time = 0.0;
    std::shared_ptr<std::atomic<bool>> stop_timer_event =
        std::make_shared<std::atomic<bool>>(false);
    QString& current_game_mode = round.pattern;
    double reveal_remaining_ms = 0;
    double last_reveal_start = 0;
    QPointer<QWidget> second_window;
    QPointer<QWidget> tv_canvas;
    int scroll_y = 600;
    QPointer<QTimer> reveal_job;
    std::optional<QImage> tv_bg_image_ref;
    bool song_revealed = false;
    bool verification_active = false;
    std::optional<long long> verification_cid;
    CardRecord verification_songs;

    // Store files that failed to load and could not be moved aside: never saved over.
    bool library_file_locked = false;
    bool cards_file_locked = false;

    // Song timing used to schedule a reveal when the guest screen opens mid-song.
    double song_start_ms = 0;
    double song_paused_ms = 0;
    double pause_started_ms = 0;
    bool song_reveal_pending = false;
    // The 1500 ms auto-play delay, cancelled by NEXT SONG >>, a confirmed STOP and a pause.
    QPointer<QTimer> auto_play_job;
    bool auto_play_waiting = false;
    // An expiry that would ask the STOP question while another box was open.
    bool stop_question_waiting = false;

    // ---- Controls made by setup_ui ----
    QImage logo_img;
    QImage logo_reduced;
    QImage host_qr_photo;
    std::optional<QImage> tv_logo_img, tv_qr_img;
    QLabel* lbl_song_counter = nullptr;
    QLabel* lbl_countdown = nullptr;
    QComboBox* game_selector = nullptr;
    QTableWidget* tree = nullptr;
    QPushButton* btn_single = nullptr;
    QPushButton* btn_double = nullptr;
    QPushButton* btn_blackout = nullptr;
    NowPlayingLine* lbl_now_playing = nullptr;
    QPushButton* btn_play_pause = nullptr;
    QPushButton* btn_next = nullptr;
    QPushButton* btn_mute = nullptr;
    QListWidget* history_list = nullptr;
    QPointer<QDialog> pop;
    QPointer<QLineEdit> pop_cid_ent;
    // Further controls the operations and tests reach.
    QPushButton* btn_master_reset = nullptr;
    QPushButton* btn_add_folder = nullptr;
    QPushButton* btn_delete_game = nullptr;
    QPushButton* btn_delete_track = nullptr;
    QPushButton* btn_generate = nullptr;
    QPushButton* btn_stop = nullptr;
    QPushButton* btn_bingo = nullptr;
    QPushButton* btn_manual = nullptr;
    QPushButton* btn_open_tv = nullptr;
    QLineEdit* ent_start_offset = nullptr;
    QLineEdit* ent_play_duration = nullptr;
    QLineEdit* ent_reveal_time = nullptr;
    QLineEdit* ent_fade_in_time = nullptr;
    QLineEdit* ent_fade_out_time = nullptr;
    QSlider* slider_card_font = nullptr;
    QSlider* slider_tv_font = nullptr;
    QRadioButton* radio_layout_1 = nullptr;
    QRadioButton* radio_layout_2 = nullptr;
    QCheckBox* chk_auto_play = nullptr;
    QLabel* lbl_header_logo = nullptr;
    QWidget* host_qr_group = nullptr;
    std::vector<QPointer<QWidget>> manual_windows;

    // Thread-safe: runs `fn` on the UI thread, after everything posted before it.
    void post_to_ui(std::function<void()> fn) { background_.post(std::move(fn)); }
    // Print runs, imports and their results.
    Background& background() { return background_; }

protected:
    // Watches the console for its close.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the guest screen's static layer was last drawn from.
    struct StaticLayerInputs {
        QString pattern;
        QSize size;
        double ratio = 0;
        QString logo;
        QString qr;
        bool operator==(const StaticLayerInputs&) const = default;
    };
    StaticLayerInputs static_layer_inputs() const;
    std::optional<StaticLayerInputs> static_layer_drawn_;

    // A print run's cards and store write go to the background pool; the host keeps the console.
    struct PrintedCards;
    void start_print_run(const CardPrintRun& run, std::vector<QString> titles, const QString& path,
                         const QString& folder, long long count);
    void finish_print_run(PrintedCards printed);
    void show_print_progress(long long done);
    std::shared_ptr<std::atomic<bool>> print_cancel_;
    std::unique_ptr<Progress> print_progress_;
    // The import's walk and title reading likewise.
    struct ImportedFolder;
    void read_imported_titles(const QString& folder, const QString& name, FolderWalk walk);
    void finish_import(ImportedFolder imported);
    void show_import_progress(long long done);
    std::shared_ptr<std::atomic<bool>> import_cancel_;
    std::unique_ptr<Progress> import_progress_;
    // Controls that would start work conflicting with what runs in the background are disabled.
    void update_background_controls();
    // Asks what runs on the pool to stop (at shut-down).
    void stop_background_work();
    QString round_failure_shown_;
    Background background_;
    std::shared_ptr<const Clock> clock_;
    // Stopped and joined first when the app goes, so that no run posts into a half-gone app.
    std::unique_ptr<Countdown> countdown_;
    // Tracks being opened for play_next_song; joined when the app goes, before the audio closes.
    struct TrackStart {
        int load = 0;  // which play_next_song asked for it
        int start_seconds = 0;
        int fade_in_ms = 0;
    };
    struct TrackLoadRun {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    void start_prepared_track(const TrackStart& next, Result<PreparedMusicHandle> prepared);
    int track_load_serial = 0;
    std::vector<TrackLoadRun> track_loads_;
    // The running game check, and stopped ones whose workers are still finishing a track.
    std::unique_ptr<GameCheck> game_check_;
    std::vector<std::unique_ptr<GameCheck>> retired_game_checks_;
};

// The text that tells the host the sound device could not be opened.
QString audio_device_message(const QString& reason);
