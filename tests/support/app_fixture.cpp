#include "tests/support/app_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

void TempHomeTest::SetUp() {
    ASSERT_TRUE(home_dir_.isValid());
    old_home_ = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home_dir_.path()));
#ifdef Q_OS_WIN
    qputenv("USERPROFILE", QFile::encodeName(home_dir_.path()));
#endif
}

void TempHomeTest::TearDown() {
    qputenv("HOME", old_home_);
}

void AppTest::TearDown() {
    outcome_.app.reset();
    outcome_.root.reset();
    TempHomeTest::TearDown();
}

TalvixBingoApp& AppTest::start_app(const QString& resource_dir) {
    StartupOptions options;
    options.user_home = home();
    options.resource_dir = resource_dir;
    options.dialogs = &dialogs;
    outcome_ = start_up(options);
    if (!outcome_.app) {
        ADD_FAILURE() << "start-up built no app: " << outcome_.error_text.toStdString();
        std::abort();
    }
    return *outcome_.app;
}

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

QString fixture_path(const QString& name) {
    return QDir(QStringLiteral(DORRAVAN_FIXTURE_DIR)).filePath(name);
}
