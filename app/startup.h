#pragma once

#include "app/talvix_bingo_app.h"
#include "common/dialogs.h"
#include "common/result.h"
#include "playback/audio_output.h"

#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>

class QMainWindow;
class QObject;
class QWidget;

// The data folder: "Talvix_Music_Bingo" on the Desktop of `user_home`, or in its Documents when
// the Desktop one cannot be created. An existing entry is taken as it is. Fails when neither
// can be created; the failure text says why.
Result<QString> resolve_data_folder(const QString& user_home);

// The host manual, with the data folder in its fifth line.
QString build_user_manual_text(const QString& data_folder);

// The folder of the shipped assets: "share/dorravan" beside the executable's "bin" folder (the
// installed layout, which the build tree copies), else the executable's own folder.
QString default_resource_dir();

// Whether the PDF writer can be used; the failure's text comes back.
using ComponentCheck = std::function<Result<void>()>;
Result<void> check_required_components();

// Whether the audio output and then its decoders can be used: both load modules of their own,
// which takes a while, so start-up asks once the console is up. The first failure's text comes
// back.
Result<void> check_late_components();

struct StartupOptions {
    QString user_home;
    QString resource_dir;
    // Where the host's settings are remembered: an INI file, or empty for the platform's own
    // place for this user.
    QString settings_file;
    ComponentCheck component_check = check_required_components;
    // Run once the console's first frame is on the screen, before the host can click. A failure
    // hides the window, shows the same "Missing Libraries" box and ends the program when it is
    // closed; once it passes, the sound device is opened.
    ComponentCheck late_component_check = check_late_components;
    Dialogs* dialogs = nullptr;
    // What the song's timeline measures time with; empty: the real monotonic clock.
    std::shared_ptr<const Clock> clock;
    // What it schedules its timed steps on; empty: Qt's timers.
    std::shared_ptr<Scheduler> scheduler;
};

// What start-up left: either an exit status to end with now, or the main window with the app on
// it (or, when a component is missing, nothing to run: the box has been shown).
struct StartupOutcome {
    // One program per data folder; held until the program has ended, so it goes last.
    std::unique_ptr<QLockFile> instance_lock;
    int exit_status = 0;
    bool run_event_loop = false;
    QString error_text;  // written to standard error when exit_status is 1
    std::unique_ptr<QMainWindow> root;
    std::unique_ptr<TalvixBingoApp> app;
    std::optional<StartupConstants> constants;
};

// Calls `call` once on the UI thread, right after `window` has put its first frame on the screen
// (or after `fallback_ms`, should it never paint), unless `context` is gone by then. For work that
// the first frame need not wait for.
void after_first_paint(QWidget* window, QObject* context, std::function<void()> call,
                       int fallback_ms = 1000);

// The lock file in the data folder that keeps a second program off the same stores.
QString instance_lock_path(const QString& data_folder);

// Start-up in its order: data folder, the lock on it (a second program shows the "Dorravan" box
// and ends with status 0, having changed nothing), file paths, the required components (the
// "Missing Libraries" box on a hidden main window when one fails), the tag reader flag, the manual
// text, then the main window and the app object. Once the console's first frame is on the
// screen: the late components, then the sound device.
StartupOutcome start_up(const StartupOptions& options);
