#include "app/talvix_bingo_app.h"

#include "app/shipped_fonts.h"
#include "app/startup.h"
#include "common/palette.h"
#include "common/store_file.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <utility>

TalvixBingoApp::TalvixBingoApp(QMainWindow* root_window, StartupConstants startup,
                               Dialogs& dialog_port)
    : constants(std::move(startup)),
      dialogs_in_use(dialog_port),
      dialogs(dialogs_in_use),
      root(root_window) {
    // Monotonic, so that a change of the system time cannot stretch or cut a snippet.
    clock_ = constants.clock ? constants.clock : std::make_shared<SteadyClock>();
    scheduler_ = constants.scheduler ? constants.scheduler : std::make_shared<QtScheduler>();
    timeline_ = std::make_unique<SongTimeline>(
        clock_, *scheduler_, [this](std::function<void()> call) { post_to_ui(std::move(call)); },
        SongTimeline::Hooks{.tick =
                                [this](double remaining) {
                                    view_.lbl_countdown->setText(
                                        QStringLiteral("TIMER: ") +
                                        QString::number(remaining, 'f', 1));
                                },
                            .expiry = [this] { handle_timer_expiry(); },
                            .reveal = [this] { reveal_current_song(); },
                            .auto_play = [this] { run_auto_play(); },
                            .changed = [this] { show_timeline(); }});
    dialogs_in_use.on_all_closed = [this] { after_dialogs_closed(); };
    root->setWindowTitle(QStringLiteral("Dorravan"));
    root->resize(1280, 950);
    root->setWindowState(root->windowState() | Qt::WindowMaximized);
    root->setStyleSheet(QStringLiteral("QMainWindow { background: %1; }").arg(TALVIX_NAVY));
    // What the first frame does not show waits until it is on the screen; the event loop gets
    // to it long before the host can click.
    after_first_paint(root, this, [this] {
        // The title band's pictures, in the places kept for them.
        view_.show_header_pictures();
        // The shipped fonts join Qt's fallback lists for titles in other scripts; the console
        // is drawn again with them.
        register_shipped_fonts(constants.resource_dir);
        root->update();
        // The window icon is also the dock icon on macOS; a missing file leaves the default.
        const QIcon icon(resource_path(QStringLiteral("logo.png")));
        if (!icon.isNull()) {
            QApplication::setWindowIcon(icon);
            root->setWindowIcon(icon);
        }
    });

    logo_path = resource_path(QStringLiteral("logo.png"));
    qr_path = resource_path(QStringLiteral("qrcode.png"));
    tv_bg_path = resource_path(QStringLiteral("tv_background.jpg"));
    host_qr_path = resource_path(QStringLiteral("Host_Check_In.png"));
    has_logo = QFileInfo::exists(logo_path);
    has_qr = QFileInfo::exists(qr_path);
    has_tv_bg = QFileInfo::exists(tv_bg_path);
    has_host_qr = QFileInfo::exists(host_qr_path);

    settings =
        constants.settings_file.isEmpty()
            ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                          QStringLiteral("Dorravan"), QStringLiteral("Dorravan"))
            : std::make_unique<QSettings>(constants.settings_file, QSettings::IniFormat);

    start_round_journal();
    load_library();
    load_cards_memory();
    load_track_sound();
    setup_ui();
    find_leftover_round();
    // The last game chosen comes back; a round left unfinished is offered on top of it.
    restore_settings();
    remember_settings();
    root->installEventFilter(this);
    // After any warning about the stores, once the window is up.
    QTimer::singleShot(0, this, [this] { offer_resume(); });
}

QString audio_device_message(const QString& reason) {
    return QStringLiteral("The sound device could not be opened: %1").arg(reason);
}

void TalvixBingoApp::open_audio_at_start() {
    if (std::exchange(audio_start_tried_, true) || audio_enabled || shutting_down) {
        return;
    }
    // A device that cannot be opened is tried again by NEXT SONG >> and PLAY / PAUSE; the host is
    // told once no question is open.
    if (Result<void> opened = open_audio_output(); !opened) {
        const QString text = audio_device_message(opened.error()) +
                             QStringLiteral("\n\nNEXT SONG >> and PLAY / PAUSE will try again.");
        when_host_free(
            [this, text] { dialogs.show_warning(root, QStringLiteral("Warning"), text); });
    }
}

Result<void> TalvixBingoApp::open_audio_output() {
    if (Result<void> opened = audio.open_audio(); !opened) {
        return opened;
    }
    audio_enabled = true;
    const QString bundled = resource_path(QStringLiteral("win.wav"));
    const QString in_data = constants.WIN_SOUND_PATH;
    const QString chosen = QFileInfo::exists(bundled)   ? bundled
                           : QFileInfo::exists(in_data) ? in_data
                                                        : QString();
    if (!chosen.isEmpty() && !win_sound) {
        Result<SoundHandle> sound = audio.load_sound(chosen);
        if (sound) {
            win_sound = std::move(sound.value());
        } else if (!win_sound_warned) {
            win_sound_warned = true;
            const QString text = QStringLiteral(
                                     "The win sound \"%1\" could not be played (%2). Winners are "
                                     "announced without it; everything else sounds as usual.")
                                     .arg(QDir::toNativeSeparators(chosen), sound.error());
            QTimer::singleShot(0, this, [this, text] {
                when_host_free(
                    [this, text] { dialogs.show_warning(root, QStringLiteral("Warning"), text); });
            });
        }
    }
    return {};
}

bool TalvixBingoApp::ensure_audio() {
    if (audio_enabled) {
        return true;
    }
    if (shutting_down) {
        return false;  // the program is ending: no device is opened again
    }
    if (Result<void> opened = open_audio_output(); !opened) {
        dialogs.show_error(root, QStringLiteral("Error"), audio_device_message(opened.error()));
        return false;
    }
    return true;
}

TalvixBingoApp::~TalvixBingoApp() {
    stop_background_work();
    join_background_work();
    if (second_window) {
        delete second_window.data();
    }
    for (auto& window : manual_windows) {
        delete window.data();
    }
    if (pop) {
        delete pop.data();
    }
}

bool TalvixBingoApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root && event->type() == QEvent::Close) {
        // Nothing on the console refuses a close; it ends the program.
        event->accept();
        shut_down();
    }
    return QObject::eventFilter(watched, event);
}

void TalvixBingoApp::shut_down() {
    if (shutting_down) {
        return;
    }
    shutting_down = true;
    // No song may start any more: every path that starts one asks for the device first.
    audio_enabled = false;
    cancel_auto_play();
    stop_background_work();
    timeline_->stop();
    audio.stop_music();

    close_second_screen();
    for (auto& window : manual_windows) {
        if (window) {
            window->close();
        }
    }
    if (pop) {
        pop->close();
    }
    // Whatever else is up (a message box, a progress window) goes too.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != root && widget->isVisible()) {
            widget->close();
            widget->hide();
        }
    }
    // Not QCoreApplication::quit(): that asks every window to close first and gives up when one
    // refuses. exit() ends every running loop, message boxes' included, and a box that a caller
    // still opens afterwards returns at once.
    if (QThread::currentThread()->loopLevel() > 0) {
        QCoreApplication::exit(0);
    }
}

void TalvixBingoApp::stop_background_work() {
    // A print run or an import stops at its next step, the game check after the track in hand.
    for (const auto& cancel : {print_cancel_, import_cancel_}) {
        if (cancel) {
            cancel->store(true);
        }
    }
    if (game_check_) {
        game_check_->cancel();
    }
    background_.cancel_all();
    // Measures the game check took so far are kept: the write joins the pool's queue.
    save_checked_track_sound();
}

void TalvixBingoApp::join_background_work() {
    // Countdown runs read only the clock and their tickets; a stop wakes them. What the timeline
    // scheduled is cancelled with it.
    timeline_.reset();
    // The pool runs what it was given (a track still opening, the store writes) and hands back
    // nothing; the audio is still open for a track it frees.
    background_.join();
    game_check_.reset();
    // The last round asked for reaches the disk before the program goes.
    round_journal.reset();
}

void TalvixBingoApp::update_background_controls() {
    if (view_.btn_generate != nullptr) {
        view_.btn_generate->setEnabled(!printing());
    }
    if (view_.btn_add_folder != nullptr) {
        view_.btn_add_folder->setEnabled(!importing());
    }
    if (view_.btn_master_reset != nullptr) {
        view_.btn_master_reset->setEnabled(!printing() && !importing());
    }
}

QString TalvixBingoApp::resource_path(const QString& name) const {
    return QDir(constants.resource_dir).filePath(name);
}

bool TalvixBingoApp::report_damaged_store(const QString& path, const StoreLoad& load) {
    if (!load.damaged()) {
        return false;
    }
    // The console is not built yet when the stores load: tell the host once the window is up.
    const QString text = damaged_store_message(path, load);
    QTimer::singleShot(
        0, this, [this, text] { dialogs.show_warning(root, QStringLiteral("Warning"), text); });
    return load.kept_aside_failed.has_value();
}
