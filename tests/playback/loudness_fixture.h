#pragma once

// Tracks made at a set loudness with the ffmpeg command-line tool, and the loudness of what SDL's
// disk driver wrote, measured by the program's own meter.

#include "playback/loudness.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

namespace loudness_fixture {

struct Source {
    const char* name;
    const char* lavfi;  // an ffmpeg lavfi source
    double lufs;        // the loudness its snippet is brought to
};

// Sources of very different loudness and shape: noise that has to be raised a long way, noise
// near the target, a chord that has to be lowered, and a tone after a silent opening.
inline std::vector<Source> sources() {
    return {
        {"quiet_noise", "anoisesrc=color=pink:seed=7:amplitude=0.5:sample_rate=44100", -32.0},
        {"middle_noise", "anoisesrc=color=pink:seed=8:amplitude=0.5:sample_rate=44100", -20.0},
        {"loud_chord",
         "aevalsrc=0.3*sin(2*PI*220*t)+0.3*sin(2*PI*277*t)+0.3*sin(2*PI*330*t):s=44100", -8.0},
        {"late_start", "aevalsrc=if(gt(t\\,3.5)\\,0.4*sin(2*PI*440*t)*sin(2*PI*3*t)\\,0):s=44100",
         -20.0},
    };
}

// Test names and failures show the source by name.
inline void PrintTo(const Source& source, std::ostream* os) {
    *os << source.name;
}

inline bool run_ffmpeg(const QStringList& args) {
    QProcess ffmpeg;
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + args);
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

// Writes `seconds` of `source` as stereo 44.1 kHz FLAC at `out`, its `window` brought to the
// source's loudness; false when ffmpeg could not.
inline bool make(const Source& source, double seconds, const SnippetWindow& window,
                 const QString& out) {
    const QString raw = out + QStringLiteral(".raw.wav");
    if (!run_ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QLatin1String(source.lavfi), QStringLiteral("-t"), QString::number(seconds),
                     QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-ar"),
                     QStringLiteral("44100"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
                     raw})) {
        return false;
    }
    const Result<SoundMeasure> made = measure_track(raw, window);
    if (!made || !made->loudness_lufs) {
        return false;
    }
    const double change = source.lufs - *made->loudness_lufs;
    const bool ok = run_ffmpeg({QStringLiteral("-i"), raw, QStringLiteral("-af"),
                                QStringLiteral("volume=%1dB").arg(change, 0, 'f', 3),
                                QStringLiteral("-c:a"), QStringLiteral("flac"), out});
    QFile::remove(raw);
    return ok;
}

// Both channels of what the disk driver wrote to `path`.
inline std::vector<std::int16_t> read_output(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    std::vector<std::int16_t> samples(static_cast<std::size_t>(bytes.size()) / 2);
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

// Loudness and true peak of all of the output (the device's silence is gated out).
inline SoundMeasure measure_output(const std::vector<std::int16_t>& samples) {
    const auto frames = static_cast<std::int64_t>(samples.size() / 2);
    const FrameReader read = [&samples, frames](std::int64_t at, std::int16_t* out,
                                                std::int64_t n) {
        const std::int64_t got = std::max<std::int64_t>(0, std::min(n, frames - at));
        std::memcpy(out, samples.data() + at * 2, static_cast<std::size_t>(got) * 4);
        return got;
    };
    SnippetWindow all;
    all.start_seconds = 0;
    all.play_seconds = static_cast<double>(frames) / 44100.0 + 1;
    all.skip_silence = false;
    return measure_window(read, frames, all);
}

}  // namespace loudness_fixture
