#pragma once

#include "playback/audio_output.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The audio output on SDL's disk driver, writing to a temporary file that a test reads back once
// the device is closed. `delay_ms` is how long the driver waits per 512-frame buffer: 0 runs as
// fast as it can, 11 is real time. The driver chosen before comes back at the end.
class DiskOutput {
public:
    explicit DiskOutput(int delay_ms = 0);
    ~DiskOutput();
    DiskOutput(const DiskOutput&) = delete;
    DiskOutput& operator=(const DiskOutput&) = delete;

    // Closes the device, which flushes the file; the file's path, to read back.
    QString finish();

    std::unique_ptr<AudioOutput> audio;

private:
    QTemporaryDir dir_;
    QString file_;
    QByteArray old_driver_;
};
