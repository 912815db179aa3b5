/*
 * Sends SDL's sound to a temporary raw file through environment variables.
 */
#include "tests/support/disk_output.h"

#include <QFile>
#include <QtGlobal>

DiskOutput::DiskOutput(int delay_ms)
    : file_(dir_.filePath(QStringLiteral("out.raw"))), old_driver_(qgetenv("SDL_AUDIODRIVER")) {
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(file_));
    qputenv("SDL_DISKAUDIODELAY", QByteArray::number(delay_ms));
    // SDL reads these variables as it opens its audio, so they must be set before the output is
    // built.
    audio = std::make_unique<AudioOutput>();
}

DiskOutput::~DiskOutput() {
    audio.reset();
    qputenv("SDL_AUDIODRIVER", old_driver_);
    qunsetenv("SDL_DISKAUDIOFILE");
    qunsetenv("SDL_DISKAUDIODELAY");
}

QString DiskOutput::finish() {
    audio.reset();
    return file_;
}
