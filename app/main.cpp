#include "app/build_info.h"
#include "app/command_line.h"
#include "app/quit_signals.h"
#include "app/startup.h"
#include "app/qt_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QMainWindow>

#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    // Read before the window system starts, so that --help and --version work without a display.
    const CommandLine command = parse_command_line(arguments_from(argc, argv));
    if (!command.run) {
        print_command_line_texts(command);
        return command.exit_status;
    }
    QApplication::setApplicationVersion(QStringLiteral(DORRAVAN_VERSION));
    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(DORRAVAN_APP_ID));

    QApplication qt_app(argc, argv);
    // The console's first text waits for the font database: fontconfig reads its configuration
    // and every font's entry first, some milliseconds. The database is thread-safe, so it is
    // filled on a thread of its own while the stores load and the console is built.
    const std::jthread font_database([] { (void)QFontDatabase::families(); });
    install_quit_signal_handlers(&qt_app);
    QtDialogs dialogs;
    StartupOptions options;
    options.user_home = QDir::homePath();
    options.resource_dir = default_resource_dir();
    options.dialogs = &dialogs;
    StartupOutcome outcome = start_up(options);
    if (outcome.exit_status != 0) {
        std::fprintf(stderr, "%s\n", outcome.error_text.toLocal8Bit().constData());
        return outcome.exit_status;
    }
    if (!outcome.run_event_loop) {
        return 0;
    }
    if (command.quit_after_start) {
        quit_once_started(outcome, options.resource_dir);
    }
    // At log-out the session may end the process soon after asking: what the round still has
    // to write goes to the disk now.
    QObject::connect(&qt_app, &QGuiApplication::commitDataRequest, &qt_app, [&outcome] {
        if (outcome.app) {
            outcome.app->flush_round_file();
        }
    });
    return QApplication::exec();
}
