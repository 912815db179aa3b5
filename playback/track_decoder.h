#pragma once

#include "common/result.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

// Why a file cannot be decoded, for callers that act on it (Failure::reason).
enum class DecodeError {
    Other = 0,
    // The file cannot be opened, or its container cannot be read.
    CannotOpen,
    // The container holds no audio stream.
    NoAudioStream,
    // The audio is in a codec there is no decoder for.
    NoDecoder,
    // The audio claims a channel count or sample rate beyond the limits below.
    OverLimit,
    // The stream opens but its length cannot be read or no audio decodes from it.
    NothingDecoded,
};

// Which decoder reads a track.
enum class DecoderKind { None, Ffmpeg, Vorbisfile };

// One audio file decoded into 44.1 kHz, signed 16-bit (system byte order), interleaved stereo, on
// demand from any position. Positions are output frames counted from the track's first audible
// sample, so frame 44100 * s is the audio at s seconds.
//
// Not thread-safe: the owner serialises every call.
class TrackDecoder {
public:
    static constexpr int OUTPUT_RATE = 44100;
    static constexpr int OUTPUT_CHANNELS = 2;

    // What a decoder takes, whatever a file claims; a track beyond one fails with it named.
    // 22.2 surround, the widest speaker layout in use, has 24 channels.
    static constexpr int MAX_CHANNELS = 32;
    // Half the lowest rate in use (8 kHz telephone audio); lower rates stretch every packet.
    static constexpr int MIN_SAMPLE_RATE = 4000;
    // The highest rate any recorder or converter uses; far above it the resampler's set-up alone
    // takes seconds.
    static constexpr int MAX_SAMPLE_RATE = 768000;
    // How far a start may seek and a track may run: the mixer reads the decoded track as a WAV
    // stream, whose 32-bit size holds 6 h 45 min of the output.
    static constexpr int MAX_SEEK_SECONDS = 6 * 3600;

    virtual ~TrackDecoder() = default;

    virtual DecoderKind kind() const = 0;

    // The track's length in output frames as the file states it (at most MAX_SEEK_SECONDS).
    virtual std::int64_t frame_count() const = 0;

    // Copies up to `frames` output frames starting at `position` into `out` (interleaved
    // stereo); returns how many were copied: fewer only where the stream ends, 0 at or past its
    // end. A damaged stretch is skipped.
    virtual std::int64_t read(std::int64_t position, std::int16_t* out, std::int64_t frames) = 0;

    // Moves to `position` and decodes a first stretch there, so the next read from it returns
    // at once. Fails for a start past MAX_SEEK_SECONDS, or when decoding there hits a limit.
    virtual Result<void> prepare(std::int64_t position) = 0;

    // The output frames decoded ahead and held right now (for memory checks).
    virtual std::size_t buffered_frames() const = 0;
};

// Opens `path` the one way every track is opened, for playing and for the game check: FFmpeg
// first, whatever the format. Only an Ogg Vorbis file that FFmpeg cannot read or decode (some
// real files repeat their identification header, which FFmpeg refuses) goes to libvorbisfile. A
// file in which FFmpeg finds no audio stream, or whose audio breaks a limit, goes nowhere else.
// A failure reads "Could not decode "<file name>": <why>", FFmpeg's why when both decoders fail.
Result<std::unique_ptr<TrackDecoder>> open_track(const QString& path);

// "Could not decode "<file name>": <why>", with `reason` (a DecodeError) as its reason.
Failure decode_failure(const QString& path, DecodeError reason, const QString& why);

// The <why> of a decode_failure for `path`: its text without the file name.
QString decode_failure_why(const QString& path, const QString& message);

// The texts of the limits above, for the failure that names one.
QString channels_refused(int channels);
QString sample_rate_refused(int rate);
bool channels_ok(int channels);
bool sample_rate_ok(int rate);
