#pragma once

#include "common/result.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Decodes one audio file with FFmpeg into 44.1 kHz, signed 16-bit (system byte order),
// interleaved stereo, on demand from any position. Only the stretch being played is held in
// memory, so a long track costs little. A start far into it costs one seek in MP4/M4A, whose
// index is exact, and elsewhere a read forward through the packets without decoding them.
//
// Positions are output frames counted from the track's first audible sample: the encoder's
// priming samples are skipped and its end padding is cut, so frame 44100 * s is the audio at
// s seconds, whatever the source's rate or codec.
//
// A source with more than two channels is mixed down to stereo with every channel heard: each
// side's channels go to that side, centre ones to both.
//
// Not thread-safe: the owner serialises every call.
class FfmpegDecoder {
public:
    static constexpr int OUTPUT_RATE = 44100;
    static constexpr int OUTPUT_CHANNELS = 2;

    // What the decoder takes, whatever a file claims; a track beyond one fails with it named.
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
    // The most audio one decoded packet may add to the buffer: codec frames last well under a
    // second, so more is a damaged or hostile file.
    static constexpr int MAX_BUFFER_SECONDS = 10;
    // After a seek, a stream that resumes later than its target is padded with silence up to
    // this; a longer jump in its timestamps is skipped, so a claimed gap of hours costs nothing.
    static constexpr int MAX_SILENCE_FILL_MS = 1000;

    // Opens `path` and decodes its first samples, so a file that cannot be played fails here.
    // The failure reads "Could not decode "<file name>": <why>"; `over_limit`, when given, tells
    // whether the why is one of the limits above.
    static Result<std::unique_ptr<FfmpegDecoder>> open(const QString& path,
                                                       bool* over_limit = nullptr);

    // Reads only the headers of `path` and fails, as open would, when its audio claims a sample
    // rate or channel count beyond the limits; a file it cannot read passes. For files another
    // decoder plays, which may not survive such claims.
    static Result<void> check_limits(const QString& path);

    // Whether the FFmpeg libraries found at run time are the ones this was built against.
    static Result<void> check_libraries();

    ~FfmpegDecoder();
    FfmpegDecoder(const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

    // The track's length in output frames as the container states it (at most MAX_SEEK_SECONDS):
    // never shorter than the audio, and for MP4/M4A exact.
    std::int64_t frame_count() const { return frame_count_; }

    // Copies up to `frames` output frames starting at `position` into `out` (interleaved
    // stereo); returns how many were copied: fewer only where the stream ends, 0 at or past its
    // end. A damaged packet is skipped. The stated length can exceed what decodes (an MP3's
    // end padding), so the end is where a read comes back short.
    std::int64_t read(std::int64_t position, std::int16_t* out, std::int64_t frames);

    // Moves to `position` and decodes a first stretch there, so the next read from it returns
    // at once. Fails for a start past MAX_SEEK_SECONDS, or when decoding there hits a limit.
    Result<void> prepare(std::int64_t position);

    // The output frames decoded ahead and held right now (for memory checks).
    std::size_t buffered_frames() const;

private:
    struct State;
    explicit FfmpegDecoder(std::unique_ptr<State> state);
    static Result<std::unique_ptr<FfmpegDecoder>> open_within_limits(const QString& path,
                                                                     bool& refused);

    void seek_to(std::int64_t position);
    // Decodes until at least `frames` frames wait in the buffer or the stream ends.
    void fill(std::int64_t frames);
    // Decodes one more packet's worth; false once the stream is used up.
    bool decode_some();
    void take_frame();
    void append_resampled(const std::uint8_t** planes, int samples);
    // Stops decoding for good, saying which limit the file broke.
    void refuse(const QString& why);

    std::unique_ptr<State> state_;
    std::int64_t frame_count_ = 0;
    // Output frames decoded but not yet read; buffer_[0] is frame `buffer_start_`.
    std::vector<std::int16_t> buffer_;
    std::size_t buffer_head_ = 0;  // samples already read off the front of buffer_
    std::int64_t buffer_start_ = 0;
    bool at_end_ = false;
    // Why decoding stopped early, when it hit one of the limits.
    QString refused_;
};
