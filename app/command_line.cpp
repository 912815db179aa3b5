/*
 * Handles the command line before the toolkit starts, and the trial start that quits by itself
 * once the console is up. Parsing yields a CommandLine that either lets the program run or carries
 * an exit status and the texts to print. For a trial start, quit_once_started waits for the
 * window, has report_start judge it and ends the event loop with the resulting status.
 */
#include "app/command_line.h"

#include "app/build_info.h"
#include "app/startup.h"
#include "app/talvix_bingo_app.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Errors are tested before help, and help before version. So --help with an unknown option ends
// with status 2, and --help with --version prints the help alone.
CommandLine parse_command_line(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Dorravan: the host's console for a music bingo night."));
    // Not addHelpOption: that also offers --help-all, for Qt's own options, which are not taken
    // here since the command line is read before the toolkit starts.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption quit_after_start(QStringLiteral("quit-after-start"));
    // Hidden from the help text, yet still parsed like the other options.
    quit_after_start.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(quit_after_start);

    // The usage line names the installed program: the parser would take the name from an
    // application object, and there is none yet.
    const QString help_text = QStringLiteral("Usage: dorravan [options]\n") +
                              parser.helpText().section(QLatin1Char('\n'), 1);
    CommandLine command;
    QString error;
    // parse() just returns false on an error, whereas process() would print and exit by itself.
    // That leaves the texts and the status to the caller.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
    } else if (!parser.positionalArguments().isEmpty()) {
        // Names the first stray argument only: "a b" is reported as 'a'.
        error =
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    }
    if (!error.isEmpty()) {
        command.run = false;
        command.exit_status = 2;
        command.error_text = error + QStringLiteral("\n\n") + help_text;
        return command;
    }
    if (parser.isSet(help)) {
        command.run = false;
        command.out_text = help_text;
        return command;
    }
    if (parser.isSet(version)) {
        command.run = false;
        command.out_text =
            QStringLiteral(DORRAVAN_DISPLAY_NAME " " DORRAVAN_VERSION) + QLatin1Char('\n');
        return command;
    }
    command.quit_after_start = parser.isSet(quit_after_start);
    return command;
}

void print_command_line_texts(const CommandLine& command) {
#ifdef Q_OS_WIN
    // The streams are reopened only after attaching succeeds, because CONOUT$ refers to the
    // attached console. Started without a parent console, the program leaves stdout and stderr as
    // they were.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
#endif
    std::fputs(command.out_text.toLocal8Bit().constData(), stdout);
    std::fputs(command.error_text.toLocal8Bit().constData(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
}

QStringList arguments_from(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        // The program name at index 0 is kept, since the parser skips the first entry. Dropping it
        // would make the first real option disappear.
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

StartReport report_start(const QMainWindow* root, const TalvixBingoApp* app,
                         const QString& resource_dir) {
    const QString where = QDir::toNativeSeparators(resource_dir);
    // The null tests come first because isVisible and resource_path are called on these pointers.
    if (root == nullptr || app == nullptr || !root->isVisible()) {
        return {1, QStringLiteral("The console was not shown (resource folder %1).").arg(where)};
    }
    // Gathers all the absent files before reporting, so one run names the lot, as in "lacks
    // logo.png, win.wav". The paths come from the app; resource_dir serves just for the wording.
    QStringList missing;
    for (const QString& name :
         {QStringLiteral("logo.png"), QStringLiteral("qrcode.png"),
          QStringLiteral("tv_background.jpg"), QStringLiteral("Host_Check_In.png"),
          QStringLiteral("win.wav"), QStringLiteral("DejaVuSans-Bold.ttf"),
          QStringLiteral("DroidSansFallbackFull.ttf")}) {
        if (!QFileInfo::exists(app->resource_path(name))) {
            missing.append(name);
        }
    }
    if (!missing.isEmpty()) {
        return {1, QStringLiteral("The console is shown, but %1 lacks %2.")
                       .arg(where, missing.join(QStringLiteral(", ")))};
    }
    return {0, QStringLiteral("The console is shown, with its assets from %1.").arg(where)};
}

// The outcome is captured by reference and read later from the event loop, so it must outlive this
// call until the report has run. The folder name is copied.
void quit_once_started(const StartupOutcome& outcome, const QString& resource_dir) {
    // Once the console's first frame is painted: that is when the host sees it.
    auto report = [&outcome, resource_dir] {
        const StartReport start = report_start(outcome.root.get(), outcome.app.get(), resource_dir);
        FILE* to = start.exit_status == 0 ? stdout : stderr;
        std::fprintf(to, "%s\n", start.text.toLocal8Bit().constData());
        std::fflush(to);
        int status = start.exit_status;
        // Then what the console loads once it is up: an install whose modules do not load must
        // not pass for a working one.
        if (status == 0) {
            // Runs after the success line has gone to stdout, so a failure here leaves that line
            // printed, adds one on stderr and turns status 0 into 1. A caller should go by the
            // exit status, not by the text.
            if (Result<void> late = check_late_components(); !late) {
                std::fprintf(stderr, "Missing Libraries: %s\n",
                             late.error().toLocal8Bit().constData());
                std::fflush(stderr);
                status = 1;
            }
        }
        // Takes effect only while the event loop runs, which is why the report is deferred instead
        // of being called directly.
        QCoreApplication::exit(status);
    };
    if (outcome.root) {
        after_first_paint(outcome.root.get(), QCoreApplication::instance(), std::move(report));
    } else {
        // With no window there is no paint to wait for. The zero timer fires once the loop runs,
        // and report_start then returns status 1 for the null root.
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(report));
    }
}
