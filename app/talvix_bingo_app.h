#pragma once

#include "app/console_view.h"
#include "app/now_playing_line.h"
#include "cards/card_types.h"
#include "common/background.h"
#include "common/clock.h"
#include "common/console_settings.h"
#include "common/late_result.h"
#include "common/timer.h"
#include "common/dialogs.h"
#include "common/tracked_dialogs.h"
#include "common/result.h"
#include "guest/guest_placement.h"
#include "library/track.h"
#include "playback/audio_output.h"
#include "playback/round.h"
#include "playback/round_journal.h"
#include "playback/song_timeline.h"
#include "playback/game_check.h"
#include "playback/track_sound_store.h"
#include "verify/verification_dialog.h"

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
#include <string>
#include <thread>
#include <vector>

struct CardPrintRun;
struct FolderWalk;
struct StoreLoad;
class KeyboardControl;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QPushButton;
class QSettings;
class QTableView;
class QTimer;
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
    // What the song's timeline measures time with; empty: the real monotonic clock.
    std::shared_ptr<const Clock> clock;
    // What it schedules its timed steps on; empty: Qt's timers.
    std::shared_ptr<Scheduler> scheduler;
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
    bool is_shutting_down() const { return shutting_down; }
    // Once the console is on the screen: opens the sound device and loads the win sound. A
    // device that cannot be opened is told once no question is open; NEXT SONG >> and PLAY /
    // PAUSE try it again.
    void open_audio_at_start();
    // Whether open_audio_at_start has run, whatever it found.
    bool audio_start_tried() const { return audio_start_tried_; }

    // ---- Console (console.cpp) ----
    QPushButton* create_mac_button(QWidget* parent, const QString& text,
                                   const std::function<void()>& command, const QString& bg);
    void setup_ui();
    void set_game_mode(const QString& mode);
    void show_manual();
    // The console's settings; each field is read when it is edited.
    SettingsOwner& console_settings() { return console_settings_; }
    const SettingsOwner& console_settings() const { return console_settings_; }
    // The times as last edited; a read fails, naming the field, while its text is not a number.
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

    // ---- What each track sounds like (app_playback.cpp) ----
    // Reads the store of measures from the data folder; a damaged file is told once the window
    // is up.
    void load_track_sound();
    // Writes the store in the background, on its own lane.
    void save_track_sound();
    QString track_sound_file() const;
    static constexpr const char* TRACK_SOUND_LANE = "track sound";

    // ---- The host's own start per track (app_track_start.cpp) ----
    // Set Start… on the track table: asks where the topmost selected row's track starts.
    void set_track_start();
    // The key M while a song plays: where it is now becomes its track's start.
    void mark_track_start();
    // The start the host set for `file`, in seconds; none: the "Start(s):" setting.
    std::optional<double> host_start_of(const QString& file) const;
    // Keeps `seconds` as `file`'s start (none: back to the setting) and shows it in the table.
    void keep_host_start(const QString& file, std::optional<double> seconds);
    // Fills the track table with `tracks` (none: empty), the host's starts beside the titles.
    void show_track_table(TrackListPtr tracks);

    // ---- Library (app_library.cpp) ----
    void load_library();
    // Writes the library file in the background; false when its file is locked. A failed write
    // shows the "Error" box when it comes back. `changed`: the one list edited since the last
    // save (none: any may have been).
    bool save_library(const TrackList* changed = nullptr);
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

    // ---- Playback (app_playback.cpp) ----
    // NEXT SONG >> (and the play button with no song current): on a game where no track can
    // play, the host is asked first.
    void play_next_song();
    // Why no track of the current game can play, once its game check has found that none can.
    std::optional<QString> why_nothing_can_play() const;
    // A song's track is being opened on a worker.
    bool loading_track() const { return timeline_->opening(); }
    void force_register_history();
    void stop_audio_logic();
    void stop_audio();
    void toggle_play_pause(bool force_pause = false);
    // A countdown run over `remaining_play_time` for the current song.
    void start_timer_thread();
    // A run's time is up: reached only through the timeline, which drops stale expiries.
    void handle_timer_expiry();
    // Where the song that plays is in its life.
    const SongTimeline& timeline() const { return *timeline_; }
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
    // Runs `work` on the background pool; `done` gets its result once the host is free.
    template <class R>
    void run_for_host(std::function<R()> work, std::function<void(R)> done,
                      const std::string& lane = {}) {
        background_.run<R>(
            this, std::move(work),
            [this, done = std::move(done)](R result) {
                when_host_free(
                    [done, result = std::move(result)]() mutable { done(std::move(result)); });
            },
            lane);
    }

    // ---- The round on disk (app_round.cpp) ----
    void start_round_journal();
    // Hands the round to the journal when a round is under way.
    void save_round();
    // The round ended (`ending` says how): its log goes to the rounds folder and its file goes.
    void end_round(const QString& ending);
    // Records what happened in the round under way, then saves it; its log gets the event's line.
    void note_round(RoundEvent::Kind kind, const QString& text = {}, const QString& detail = {});
    // One line in the log of the round under way, and nothing in the round itself.
    void log_round_line(const QString& what);
    // The lines of the round's events not in its log yet (after its head, for a new round).
    void log_round_events();
    // The game check's marks on the rows of a track table filled anew.
    void show_game_check_marks();
    // Counter, history list and pattern buttons as the round holds them.
    void show_round();
    void show_pattern();
    // At start-up, before anything can write the round file: reads a round file left by a round
    // that did not end (a damaged one is kept aside).
    void find_leftover_round();
    // Then, once the window is up: the host is told of a damaged file, or asked whether to resume
    // the round left over.
    void offer_resume();
    void report_round_failure(const QString& message);
    // Writes out a round save still waiting (a signal ending the program).
    void flush_round_file();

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
    // Lets go of a store no longer used, freeing it off the UI thread.
    void retire_card_store(CardDatabase store);
    // Opens a finished card sheet with the desktop's default application (never through a
    // shell); false when it could not. Tests put a recorder here instead of a viewer.
    static bool open_with_desktop(const QString& path);

    // ---- Winner check (app_verify.cpp) ----
    void show_bingo_popup();
    void process_popup_verify();
    bool check_pattern_win(const CardRecord& card_songs) const;
    void close_pop_and_continue(std::optional<QString> next_mode);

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
    void on_game_check_track(const LateTicket& run, std::size_t index, const TrackVerdict& verdict,
                             const std::optional<MeasuredSound>& measured);
    void on_game_check_done(const LateTicket& run);
    void show_game_check_line();
    // ---- Guest screen (app_guest.cpp) ----
    void open_second_screen();
    void close_second_screen();
    // Puts a new guest window where it belongs, before it shows: back where it last was in this
    // run, or on a screen of its own. Returns whether it is to show full screen.
    bool place_guest_window(QWidget* window);
    void update_tv_frame();
    void draw_tv_static_elements();
    void clear_tv_verification();

    // Thread-safe: runs `fn` on the UI thread, after everything posted before it.
    void post_to_ui(std::function<void()> fn) { background_.post(std::move(fn)); }
    // Print runs, imports and their results.
    Background& background() { return background_; }
    // The console's widgets, as setup_ui built them.
    ConsoleView& console() { return view_; }

protected:
    // Watches the console for its close.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Tests reach through it what no host action can set or show.
    friend class AppPeer;

    // Connects the console's controls to their operations.
    void wire_console();
    // The setting fields below follow the settings value; this is the one place they are set.
    void take_console_settings();
    // The console's keyboard shortcuts.
    void bind_console_keys();

    bool shutting_down = false;
    std::unique_ptr<QSettings> settings;
    bool audio_start_tried_ = false;
    bool win_sound_warned = false;
    std::vector<std::function<void()>> waiting_for_host_;
    std::optional<SavedRound> leftover_round;
    std::optional<QString> leftover_warning;
    std::unique_ptr<RoundJournal> round_journal;
    // How many of the round's events its log holds; none while no log has been begun.
    std::optional<std::size_t> round_logged_;
    // A resumed round's song: current, but nothing sounds until the host starts the next one.
    bool song_resumed_silent = false;
    // Tests put a recorder here instead of a viewer.
    std::function<bool(const QString& path)> open_card_sheet = &TalvixBingoApp::open_with_desktop;
    struct GameCheckView {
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
    KeyboardControl* keyboard_control = nullptr;
    // Where the guest screen was when it last closed in this run.
    std::optional<GuestLastPlace> guest_last_place;
    QRect guest_last_geometry;

    // ---- Start-up constants ----
    const StartupConstants constants;
    // Every dialog goes through here, so that timers can tell when the host is being asked.
    TrackedDialogs dialogs_in_use;
    Dialogs& dialogs;
    AudioOutput audio;
    SettingsOwner console_settings_;
    // The round under way; the fields below that name its parts are views into it, so that every
    // operation changes the round first and the console then shows what it holds.
    Round round;
    // The console's widgets; the fields below that name controls are views into it.
    ConsoleView view_;

public:
    // ---- The state the operations share, in the constructor's order ----
    QMainWindow* root = nullptr;
    bool audio_enabled = false;
    SoundHandle win_sound;
    GameLibrary games_library;
    CardDatabase card_database;
    std::shared_ptr<std::atomic<int>> current_song_id = std::make_shared<std::atomic<int>>(0);
    // Read-outs of the song's timeline, kept by show_timeline() alone.
    bool is_playing = false;
    bool is_paused = false;
    bool is_muted = false;
    // Read-outs of the settings value, kept by take_console_settings() alone.
    bool auto_play_active = true;
    QString print_layout = QStringLiteral("2");
    int card_font_size = 11;
    int tv_font_size = 60;
    QString logo_path, qr_path, tv_bg_path, host_qr_path;
    bool has_logo = false, has_qr = false, has_tv_bg = false, has_host_qr = false;
    // Read-outs of the song's timeline, kept by show_timeline() alone.
    double remaining_play_time = 0.0;
    double last_start_time = 0.0;
    double reveal_remaining_ms = 0;
    double last_reveal_start = 0;
    bool song_revealed = false;
    QPointer<QWidget> second_window;
    QPointer<QWidget> tv_canvas;
    int scroll_y = 600;
    std::optional<QImage> tv_bg_image_ref;
    bool verification_active = false;
    std::optional<long long> verification_cid;
    CardRecord verification_songs;
    std::optional<QImage> tv_logo_img, tv_qr_img;
    // The verification dialog while it is open, and its card number field.
    QPointer<VerificationDialog> pop;
    QPointer<QLineEdit> pop_cid_ent;

    // Read-outs of the round under way: every operation changes the round itself, and the
    // console then shows what it holds.
    const TrackListPtr& current_playlist() const { return round.playlist; }
    const std::vector<int>& play_queue() const { return round.play_queue; }
    const std::vector<QString>& played_history() const { return round.played_history; }
    const std::set<QString>& played_song_titles() const { return round.played_song_titles; }
    const std::optional<QString>& current_song() const { return round.current_song; }
    const QString& current_game_mode() const { return round.pattern; }
    // The console's widgets that the operations name, as setup_ui built them (console() has
    // them all).
    const QImage& logo_img() const { return view_.logo_img; }
    const QImage& host_qr_photo() const { return view_.host_qr_photo; }
    QLabel* lbl_song_counter() const { return view_.lbl_song_counter; }
    QLabel* lbl_countdown() const { return view_.lbl_countdown; }
    QComboBox* game_selector() const { return view_.game_selector; }
    QTableView* tree() const { return view_.tree; }
    QPushButton* btn_single() const { return view_.btn_single; }
    QPushButton* btn_double() const { return view_.btn_double; }
    QPushButton* btn_blackout() const { return view_.btn_blackout; }
    NowPlayingLine* lbl_now_playing() const { return view_.lbl_now_playing; }
    QPushButton* btn_play_pause() const { return view_.btn_play_pause; }
    QPushButton* btn_next() const { return view_.btn_next; }
    QPushButton* btn_mute() const { return view_.btn_mute; }
    QListWidget* history_list() const { return view_.history_list; }

private:
    // "Even loudness", as the settings value holds it.
    bool even_loudness = true;
    // Each track's measure and the host's own start, by file.
    TrackSoundStore track_sound;
    // The store's file could not be read nor moved aside at start-up: it is not overwritten.
    bool track_sound_locked = false;
    // The copy of each list that the last library save handed to its write, while the list it
    // copied lives: reused while that list is unchanged.
    struct SavedList {
        std::weak_ptr<const TrackList> original;
        TrackListPtr copy;
    };
    std::vector<SavedList> saved_lists_;
    // Store files that failed to load and could not be moved aside: never saved over.
    bool library_file_locked = false;
    bool cards_file_locked = false;

    std::vector<QPointer<QWidget>> manual_windows;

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
    // Asks all work off the UI thread to stop at its next step: the pool's, the game check's and
    // the countdown's. At close, and again when the app goes, before `join_background_work`.
    void stop_background_work();
    // Waits for all of it; nothing is handed back any more. Only when the app goes.
    void join_background_work();
    QString round_failure_shown_;
    Background background_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<Scheduler> scheduler_;
    // The song's life on the clock and the scheduler above. Its countdown workers are stopped
    // and joined first when the app goes, so that no run posts into a half-gone app.
    std::unique_ptr<SongTimeline> timeline_;
    // Copies what the timeline holds into the fields that show it.
    void show_timeline();
    // Tracks being opened for play_next_song; joined when the app goes, before the audio closes.
    struct TrackStart {
        LateTicket load;  // which play_next_song asked for it: stale once another asks
        // Where the snippet starts: the "Start(s):" setting, then, with even loudness, where the
        // track's measure puts it.
        double start_seconds = 0;
        // The start the host set for the track, which replaces the setting's.
        std::optional<double> host_start;
        int fade_in_ms = 0;
        double play_seconds = 42;
        // Even loudness: the track is measured (or its measure recalled from `known`, the
        // store's entry handed to the worker) and played at its gain.
        bool even = false;
        std::optional<TrackSound> known;
    };
    // What the worker that opens a track hands back.
    struct OpenedTrack {
        std::shared_ptr<Result<PreparedMusicHandle>> prepared;
        // Where it starts: past a silent opening, with even loudness.
        double start_seconds = 0;
        QString why;
        std::optional<MeasuredSound> measured_now;
    };
    // The next song, taken by the host or by auto-play.
    void next_song(bool by_host);
    // Opens `track` on a worker (or, with `failed`, only finds out there why it could not start)
    // and hands the result to start_prepared_track.
    void open_track_on_worker(const TrackStart& next, const TrackRecord& track,
                              const std::optional<QString>& failed = std::nullopt);
    void start_prepared_track(const TrackStart& next, Result<PreparedMusicHandle> prepared,
                              const QString& why);
    // A measure a worker took goes into the store, which is saved.
    void remember_track_sound(const QString& file, const MeasuredSound& measured);
    // A taken track that cannot start: it is skipped, and the host is told why.
    void track_cannot_start(const TrackRecord& track, const QString& why);
    // The round's log lists the title as skipped, with why.
    void note_skipped(const QString& title, const QString& why);
    // The track being opened, and the one that sounded last.
    TrackRecord loading_track_;
    TrackRecord playing_track_;
    LateGuard track_loads_;
    // Tracks measured on open (not by the game check) since start-up.
    int track_measures_on_open_ = 0;
    // The running game check; a new run (or a cancel) makes the reports of the one before stale.
    std::unique_ptr<GameCheck> game_check_;
    LateGuard game_check_runs_;
    // Measures the game check put in the store since it was last saved: written when the check
    // ends or stops.
    bool track_sound_checked_unsaved_ = false;
    int track_measures_taken_by_check_ = 0;
    void save_checked_track_sound();
};

// The text that tells the host the sound device could not be opened.
QString audio_device_message(const QString& reason);
