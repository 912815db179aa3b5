#pragma once

// tones.wav with its header claiming another sample rate and channel count: what a damaged or
// hostile file in a music folder may claim.

#include "tests/support/fixture.h"

#include <QDir>
#include <QString>

#include <cstdint>

inline QString write_wav_claiming(const QString& folder, std::uint32_t rate,
                                  std::uint16_t channels) {
    QByteArray wav = read_all(fixture_path(QStringLiteral("audio/tones.wav")));
    auto put = [&wav](int at, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            wav[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
        }
    };
    put(22, channels, 2);
    put(24, rate, 4);
    put(28, std::uint64_t{rate} * 2 * channels, 4);
    put(32, 2u * channels, 2);
    const QString path = QDir(folder).filePath(QStringLiteral("claims.wav"));
    write_all(path, wav);
    return path;
}
