#include "app/startup.h"
#include "common/qt_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication qt_app(argc, argv);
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
    return QApplication::exec();
}
