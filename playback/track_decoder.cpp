#include "playback/track_decoder.h"

#include "playback/ffmpeg_decoder.h"
#include "playback/vorbis_decoder.h"

#include <QFileInfo>

namespace {

QString failure_prefix(const QString& path) {
    return QStringLiteral("Could not decode \"%1\": ").arg(QFileInfo(path).fileName());
}

}  // namespace

Failure decode_failure(const QString& path, DecodeError reason, const QString& why) {
    return Failure{failure_prefix(path) + why, static_cast<int>(reason)};
}

QString decode_failure_why(const QString& path, const QString& message) {
    const QString prefix = failure_prefix(path);
    return message.startsWith(prefix) ? message.mid(prefix.size()) : message;
}

QString channels_refused(int channels) {
    if (channels < 1) {
        return QStringLiteral("it claims %1 channels, so there is nothing to play").arg(channels);
    }
    return QStringLiteral("it has %1 channels, more than the %2 this player takes")
        .arg(channels)
        .arg(TrackDecoder::MAX_CHANNELS);
}

QString sample_rate_refused(int rate) {
    return QStringLiteral("its sample rate of %1 Hz is outside the %2 to %3 Hz this player takes")
        .arg(rate)
        .arg(TrackDecoder::MIN_SAMPLE_RATE)
        .arg(TrackDecoder::MAX_SAMPLE_RATE);
}

bool channels_ok(int channels) {
    return channels >= 1 && channels <= TrackDecoder::MAX_CHANNELS;
}

bool sample_rate_ok(int rate) {
    return rate >= TrackDecoder::MIN_SAMPLE_RATE && rate <= TrackDecoder::MAX_SAMPLE_RATE;
}

Result<std::unique_ptr<TrackDecoder>> open_track(const QString& path) {
    auto ffmpeg = FfmpegDecoder::open(path);
    if (ffmpeg) {
        return std::unique_ptr<TrackDecoder>(std::move(*ffmpeg));
    }
    // What FFmpeg found no audio in, or found beyond a limit, no other reader is trusted with:
    // such claims are what crash them.
    // Only a plain file is read a second time: a pipe or a device gives its bytes once, and an
    // open of a pipe whose writer has gone would wait for ever.
    const auto why = ffmpeg.reason<DecodeError>();
    if (why == DecodeError::NoAudioStream || why == DecodeError::OverLimit ||
        !QFileInfo(path).isFile() || !VorbisDecoder::has_vorbis_headers(path)) {
        return ffmpeg.failure();
    }
    auto vorbis = VorbisDecoder::open(path);
    if (vorbis) {
        return std::unique_ptr<TrackDecoder>(std::move(*vorbis));
    }
    // A limit libvorbis found counts; otherwise FFmpeg's word, as for every other file.
    if (vorbis.reason<DecodeError>() == DecodeError::OverLimit) {
        return vorbis.failure();
    }
    return ffmpeg.failure();
}
