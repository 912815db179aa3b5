/*
 * Builds the user-facing text for decode failures and holds the channel and sample rate checks, so
 * a refusal and its wording draw on the same TrackDecoder limits.
 */
#include "playback/track_decoder.h"

#include <QFileInfo>

// The failure texts and limits every decoder shares: built into the program and into the codec
// module alike.

namespace {

QString failure_prefix(const QString& path) {
    return QStringLiteral("Could not decode \"%1\": ").arg(QFileInfo(path).fileName());
}

}  // namespace

Failure decode_failure(const QString& path, DecodeError reason, const QString& why) {
    return Failure{failure_prefix(path) + why, static_cast<int>(reason)};
}

// Undoes decode_failure for callers such as check_track that add their own lead-in; a message
// without this path's exact prefix comes back whole.
QString decode_failure_why(const QString& path, const QString& message) {
    const QString prefix = failure_prefix(path);
    return message.startsWith(prefix) ? message.mid(prefix.size()) : message;
}

// Expects a count already found out of range: anything from 1 up is worded as too many.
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

// Both ends are allowed. open_in_module skips this for a stated rate of 0, leaving take_frame to
// test each frame's own rate.
bool sample_rate_ok(int rate) {
    return rate >= TrackDecoder::MIN_SAMPLE_RATE && rate <= TrackDecoder::MAX_SAMPLE_RATE;
}
