#pragma once

// What any test may use, whatever it links: a temporary home folder, the committed fixtures, real
// audio files written on the spot, and waiting on the event loop.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// A temporary home folder for every test: HOME points at it while the test runs.
class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString home() const { return home_dir_.path(); }
    // The remembered settings of the program under test, inside the home folder.
    QString settings_file() const { return in_home(QStringLiteral(".config/Dorravan.conf")); }
    // A path inside the home folder.
    QString in_home(const QString& relative) const { return home_dir_.filePath(relative); }

private:
    QTemporaryDir home_dir_;
    QByteArray old_home_;
};

// Spins the event loop until `done` holds or `timeout_ms` passes; returns whether it held.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000);

// A whole file's bytes (empty when it cannot be read), and writing them with any missing folders.
QByteArray read_all(const QString& path);
void write_all(const QString& path, const QByteArray& bytes);

// Writes a real 16-bit PCM WAV holding a quiet sine tone.
void write_tone_wav(const QString& path, double seconds, double hz = 440.0, int rate = 44100,
                    int channels = 2);

// Path of a committed test fixture.
QString fixture_path(const QString& name);

// QString in failure messages.
void PrintTo(const QString& s, std::ostream* os);
