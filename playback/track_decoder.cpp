#include "playback/track_decoder.h"

#include "playback/ffmpeg_decoder.h"
#include "playback/vorbis_decoder.h"

#include <QFileInfo>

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
