/*
 * Gives tests a throwaway home folder and helpers for the event loop and files. SetUp saves HOME
 * and points it at the temporary folder; TearDown puts the saved value back. The helpers that
 * write files use ASSERT, which leaves only the helper: the test is marked failed, but its caller
 * carries on.
 */
#include "tests/support/fixture.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cmath>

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

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    // The condition is checked before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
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

void write_tone_wav(const QString& path, double seconds, double hz, int rate, int channels) {
    // Half a second at 44100 Hz in stereo gives 22050 frames and 88200 data bytes.
    const auto frames = static_cast<qint32>(seconds * rate);
    const qint32 data_bytes = frames * 2 * channels;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data chunk's header make 36.
    out << qint32(36 + data_bytes);
    out.writeRawData("WAVEfmt ", 8);
    out << qint32(16) << qint16(1) << qint16(channels) << qint32(rate)
        << qint32(rate * 2 * channels) << qint16(2 * channels) << qint16(16);
    out.writeRawData("data", 4);
    out << data_bytes;
    for (qint32 i = 0; i < frames; ++i) {
        const auto s =
            static_cast<qint16>(std::lround(6000.0 * std::sin(2.0 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; ++c) {
            out << s;
        }
    }
}

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_all(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
