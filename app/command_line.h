#pragma once

#include <QString>
#include <QStringList>

class QMainWindow;
class TalvixBingoApp;
struct StartupOutcome;

// What the command line asks for: start the program (perhaps only until the console is up), or
// end at once with a status and the texts to print.
struct CommandLine {
    bool run = true;
    // Quit as soon as the console is shown; a smoke test of an installed program.
    bool quit_after_start = false;
    int exit_status = 0;
    QString out_text;    // for standard output
    QString error_text;  // for standard error
};

// `arguments` starts with the program's own name. --help and --version end with status 0; an
// unknown option or any other argument prints the help to standard error and ends with status 2.
CommandLine parse_command_line(const QStringList& arguments);

// Prints the texts of a command line that ends at once. On Windows the program has no console of
// its own, so it writes to the one it was started from, if any.
void print_command_line_texts(const CommandLine& command);

// The arguments as the C runtime hands them over, before any toolkit object exists.
QStringList arguments_from(int argc, char** argv);

// What the start with --quit-after-start reports once the event loop runs: status 0 when the
// console is shown and every shipped image was found in `resource_dir`, else 1.
struct StartReport {
    int exit_status = 0;
    QString text;
};
StartReport report_start(const QMainWindow* root, const TalvixBingoApp* app,
                         const QString& resource_dir);

// Once the console's first frame is painted: prints the report (standard output on success, else
// standard error), then checks the components loaded once the console is up, and quits with
// status 0 when both pass, else 1.
void quit_once_started(const StartupOutcome& outcome, const QString& resource_dir);
