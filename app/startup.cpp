/*
 * Brings the program from a home folder to a running main window, and supplies the paths, checks
 * and manual text needed on the way. start_up() resolves the data folder, locks it, builds the
 * constants from it, checks the required components and only then creates the app object. Slow
 * work is left to after_first_paint(), which waits for the window's first frame; the late
 * component check and the sound device follow from there. Each early return leaves run_event_loop
 * false, so the caller can tell from the outcome whether there is anything to run.
 */
#include "app/startup.h"

#include "app/build_info.h"

#include "cards/card_pdf.h"
#include "cards/card_store.h"
#include "common/native_path.h"
#include "playback/audio_output.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMainWindow>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <system_error>

namespace {

// Any file-system entry counts, even a broken link: it is used as it is.
bool entry_exists(const QString& path) {
    std::error_code ec;
    // Only a definite "not found" counts as absent. A path that cannot be examined, for want of
    // permission say, gives another type and so counts as existing.
    return std::filesystem::symlink_status(to_fs_path(path), ec).type() !=
           std::filesystem::file_type::not_found;
}

// Creates `folder` with its missing parents; an existing folder is fine.
Result<void> create_folder(const QString& folder) {
    std::error_code ec;
    std::filesystem::create_directories(to_fs_path(folder), ec);
    // The error code decides, not the return value: create_directories also returns false when the
    // folder was already there.
    if (ec) {
        return Failure{QStringLiteral("Could not create \"%1\": %2")
                           .arg(QDir::toNativeSeparators(folder),
                                QString::fromLocal8Bit(ec.message().c_str()))};
    }
    return {};
}

}  // namespace

// Tries four steps in order: the Desktop entry, creating it, the Documents entry, creating that.
// Since creation on the Desktop comes before the look into Documents, a folder already in
// Documents is used only while the Desktop one is absent and cannot be made. Missing parents are
// created too, so a home without a Desktop folder gets one.
Result<QString> resolve_data_folder(const QString& user_home) {
    const QString desktop = QDir(user_home).filePath(QStringLiteral("Desktop/Talvix_Music_Bingo"));
    if (entry_exists(desktop)) {
        return desktop;
    }
    Result<void> made = create_folder(desktop);
    if (made) {
        return desktop;
    }
    const QString documents =
        QDir(user_home).filePath(QStringLiteral("Documents/Talvix_Music_Bingo"));
    if (entry_exists(documents)) {
        return documents;
    }
    Result<void> fallback = create_folder(documents);
    if (!fallback) {
        // Both reasons are kept, the Desktop's on the first line and the Documents' below it,
        // since either could be the one to put right.
        return Failure{made.error() + QStringLiteral("\n") + fallback.error()};
    }
    return documents;
}

// All three values go into a single arg() call, which replaces the markers in one pass. With
// chained calls, a data folder whose name contains "%3" would have that part replaced as well. The
// third value is the "Rounds" folder inside the data folder.
QString build_user_manual_text(const QString& data_folder) {
    // Plain text in characters every desktop font has: the manual is shown in Arial.
    return QStringLiteral(
               "\n"
               "DORRAVAN - HOST OPERATIONS GUIDE (v%1)\n"
               "\n"
               "1. BEFORE THE SHOW STARTS\n"
               "   - Data Folder: %2\n"
               "   - Connect HDMI and ensure 'Extended Display' mode.\n"
               "   - Click 'OPEN TV SCREEN' and drag it to the venue TV.\n"
               "   - On the TV screen, F11 or a double click switches full screen on and off;"
               " Esc leaves it.\n"
               "   - Choose a game. The game check then tries every track in the background;"
               " the line under the track list shows how far it got, and tracks that cannot"
               " play are marked red. It checks again when Start(s) or Play(s) is changed.\n"
               "\n"
               "2. PRINTING TICKETS\n"
               "   - Choose Layout (1 or 2 cards per sheet).\n"
               "   - Click 'GENERATE PDF CARDS'.\n"
               "   - Cards are automatically saved to 'Desktop/Talvix_Bingo_Cards'.\n"
               "   - If the game check found tracks that cannot play, or has not finished, you"
               " are asked before printing.\n"
               "\n"
               "3. STARTING THE ROUND\n"
               "   - Set current pattern (SINGLE, DOUBLE, or BLACKOUT).\n"
               "   - Time fields, in seconds: Start(s): where each snippet starts in its track;"
               " Play(s): how long it plays; Reveal(s): how long before its title shows on the"
               " TV; Fade In: and Fade Out: the fades (fractions such as 1.5 are allowed).\n"
               "   - A track can have its own start: right-click it in the track list and choose"
               " 'Set Start...' (empty goes back to Start(s)), or press M while it plays. The"
               " start shows beside the title and plays instead of Start(s).\n"
               "   - TV Font: the size of the titles rolling up the TV screen.\n"
               "   - AUTO-PLAY on: each snippet is followed by the next one 1.5 seconds after it"
               " ends. AUTO-PLAY off: at the end of a snippet you are asked whether to stop.\n"
               "   - TALKOVER drops the music to a tenth while you speak; the button then reads"
               " UNMUTE, and a click on it brings the music back.\n"
               "\n"
               "4. HANDLING A WINNER (BINGO / PAUSE)\n"
               "   - Click the PINK 'BINGO / PAUSE' button.\n"
               "   - Type the Card ID and click 'VERIFY CARD'.\n"
               "\n"
               "5. CONTINUING OR ADVANCING\n"
               "   - 'CONTINUE CURRENT': Resumes exactly where you left off.\n"
               "\n"
               "6. KEYS\n"
               "   The keys work in the console and on the TV screen, while no field is being"
               " edited and no question is open:\n"
               "   - Space: PLAY / PAUSE\n"
               "   - N or Right arrow: NEXT SONG >>\n"
               "   - B: BINGO / PAUSE\n"
               "   - T: TALKOVER\n"
               "   - M: where the song is now becomes its track's own start\n"
               "\n"
               "7. IF THE COMPUTER OR THE PROGRAM STOPS\n"
               "   - The round is saved after every song, pause and card check. At the next"
               " start you are asked whether to resume it: the game, the songs played, the"
               " pattern and the songs still to come are back, and nothing plays until you start"
               " the next song.\n"
               "\n"
               "8. ROUND LOGS\n"
               "   - When a round ends (STOP, the last song, another game, MASTER RESET, or a"
               " round not resumed) its log is written to: %3\n"
               "   - One text file per round, named after its start time and game: every song,"
               " pattern change, pause and card check with its time, and the titles played.\n")
        .arg(QStringLiteral(DORRAVAN_VERSION), QDir::toNativeSeparators(data_folder),
             QDir::toNativeSeparators(QDir(data_folder).filePath(QStringLiteral("Rounds"))));
}

// Candidates are relative to the executable's folder, and the first that is a directory wins. From
// /opt/x/bin the first gives /opt/x/share/dorravan; from Contents/MacOS in a macOS bundle the
// second gives Contents/Resources. Needs the QCoreApplication object to exist, as Qt takes the
// executable's path from it.
QString default_resource_dir() {
    const QDir exe(QCoreApplication::applicationDirPath());
    for (const QString& candidate :
         {QStringLiteral("../share/dorravan"), QStringLiteral("../Resources")}) {
        if (QFileInfo(exe.filePath(candidate)).isDir()) {
            return QDir::cleanPath(exe.filePath(candidate));
        }
    }
    return exe.absolutePath();
}

// Runs before the app object is built, so it holds just what the console cannot start without;
// slower checks belong in check_late_components().
Result<void> check_required_components() {
    return check_card_sheet_writer();
}

Result<void> check_late_components() {
    // The decoders are not tried once the output has failed, so the host sees one reason at a
    // time.
    if (Result<void> audio = check_audio_component(); !audio) {
        return audio;
    }
    return check_decoder_component();
}

namespace {

// Watches a window for its first paint, then hands `call` to the event loop and goes.
class FirstPaintWatch final : public QObject {
public:
    // The context is the parent, so the watch dies with it and the call is then never made. The
    // window may be a different object with a shorter life, hence the guarded pointer to it.
    FirstPaintWatch(QWidget* window, QObject* context, std::function<void()> call)
        : QObject(context), window_(window), call_(std::move(call)) {
        window_->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Paint) {
            fire();
        }
        // Returning false lets the paint, like every other event, go on to the window; true would
        // swallow it and leave the frame undrawn.
        return false;
    }

    // Posted, so that the frame being painted reaches the screen first.
    void fire() {
        // Both the first paint and the fallback timer lead here, and deleteLater() leaves the
        // watch alive until control is back in the event loop. The flag keeps a second arrival
        // from posting a call that has been moved away.
        if (fired_) {
            return;
        }
        fired_ = true;
        if (window_) {
            window_->removeEventFilter(this);
        }
        // The context is the timer's receiver, so a context destroyed before the timer runs drops
        // the call. The watch itself may be gone by then, which is why the call is moved out of
        // it.
        QTimer::singleShot(0, parent(), std::move(call_));
        deleteLater();
    }

private:
    QPointer<QWidget> window_;
    std::function<void()> call_;
    bool fired_ = false;
};

}  // namespace

// Two triggers race for one call. With a fallback of 1000 ms and a first paint after 40 ms, the
// paint fires the watch, which is deleted; the timer has the watch as receiver, so nothing happens
// at 1000 ms. A window that never paints is served by the timer instead.
void after_first_paint(QWidget* window, QObject* context, std::function<void()> call,
                       int fallback_ms) {
    auto* watch = new FirstPaintWatch(window, context, std::move(call));
    QTimer::singleShot(fallback_ms, watch, [watch] { watch->fire(); });
}

QString instance_lock_path(const QString& data_folder) {
    return QDir(data_folder).filePath(QStringLiteral("dorravan.lock"));
}

// options.dialogs must be set, though its default is null: it is dereferenced for the app object
// and for each box. There are three early ends: no data folder (status 1 with a text), a folder
// locked by another program (status 0, no window) and a missing component (status 0, hidden
// window, no app).
StartupOutcome start_up(const StartupOptions& options) {
    StartupOutcome outcome;
    Result<QString> data_folder = resolve_data_folder(options.user_home);
    if (!data_folder) {
        outcome.exit_status = 1;
        outcome.error_text = data_folder.error();
        return outcome;
    }
    // Two programs on the same stores would write over each other's cards. A lock whose program
    // is gone (a crash, a kill) is taken over; a lock's age alone never makes it stale.
    auto lock = std::make_unique<QLockFile>(instance_lock_path(*data_folder));
    lock->setStaleLockTime(0);
    // A wait of 0 makes this a single attempt. The lock moves into the outcome only when it is
    // held; after any other failure than a held lock, start-up goes on with instance_lock null.
    if (lock->tryLock(0)) {
        outcome.instance_lock = std::move(lock);
    } else if (lock->error() == QLockFile::LockFailedError) {
        options.dialogs->show_info(
            nullptr, QStringLiteral("Dorravan"),
            QStringLiteral("Dorravan is already running with the data folder \"%1\".")
                .arg(QDir::toNativeSeparators(*data_folder)));
        return outcome;
    }
    // A folder that cannot hold the lock file cannot hold the stores either: carry on, and let
    // the first save say why.
    StartupConstants constants;
    constants.USER_HOME = options.user_home;
    constants.DATA_FOLDER = *data_folder;
    const QDir data(*data_folder);
    constants.LIBRARY_FILE = data.filePath(QStringLiteral("talvix_library.json"));
    constants.CARDS_FILE = data.filePath(CARDS_FILE_NAME);
    constants.WIN_SOUND_PATH = data.filePath(QStringLiteral("win.wav"));
    constants.resource_dir = options.resource_dir;
    constants.settings_file = options.settings_file;
    constants.clock = options.clock;
    // The scheduler gets its default here, while an empty clock is passed on as it is and the
    // app's constructor picks the steady one.
    constants.scheduler = options.scheduler ? options.scheduler : std::make_shared<QtScheduler>();

    // An empty check counts as passed.
    Result<void> components = options.component_check ? options.component_check() : Result<void>{};
    // TagLib is linked in, not loaded at run time: the tag reader is always there.
    constants.TAG_READER_OK = true;
    constants.USER_MANUAL_TEXT = build_user_manual_text(*data_folder);
    // Filled in before the component result is looked at, so the outcome carries the constants
    // even when a component is missing.
    outcome.constants = constants;

    // Created before the result is examined because the error box needs a parent window.
    outcome.root = std::make_unique<QMainWindow>();
    if (!components) {
        outcome.root->hide();
        options.dialogs->show_error(outcome.root.get(), QStringLiteral("Error"),
                                    QStringLiteral("Missing Libraries: ") + components.error());
        return outcome;
    }
    // Built before the window is shown, so the constructor's own first-paint watch is in place
    // when the first frame comes.
    outcome.app = std::make_unique<TalvixBingoApp>(outcome.root.get(), constants, *options.dialogs);
    outcome.root->show();
    outcome.run_event_loop = true;
    // Plain pointers, because the lambda runs after this function has returned and a reference to
    // the local outcome would dangle. The objects themselves stay put when their owners are moved.
    QMainWindow* root = outcome.root.get();
    TalvixBingoApp* app = outcome.app.get();
    Dialogs* dialogs = options.dialogs;
    // Runs from the event loop, with the check copied so that it does not depend on the caller's
    // options. It is posted one turn later than the other first-paint work: Qt calls the filter
    // installed last first, so without the extra timer it would run ahead of the app's pictures
    // and fonts.
    auto finish_start = [root, app, dialogs, check = options.late_component_check] {
        if (check) {
            if (Result<void> late = check(); !late) {
                root->hide();
                dialogs->show_error(root, QStringLiteral("Error"),
                                    QStringLiteral("Missing Libraries: ") + late.error());
                // Ends the loop with status 0 even though a component failed; the return after it
                // keeps the sound device from being opened.
                QCoreApplication::exit(0);
                return;
            }
        }
        app->open_audio_at_start();
    };
    // Behind whatever else waits for the first frame: the check is the slowest of them.
    after_first_paint(root, app, [app, finish_start] { QTimer::singleShot(0, app, finish_start); });
    // The late check and the sound device still lie ahead here: they need the caller to run the
    // event loop.
    return outcome;
}
