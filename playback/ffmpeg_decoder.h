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
// Not thread-safe: the owner serialises every call.
class FfmpegDecoder {
public:
    static constexpr int OUTPUT_RATE = 44100;
    static constexpr int OUTPUT_CHANNELS = 2;

    // Opens `path` and decodes its first samples, so a file that cannot be played fails here.
    // The failure reads "Could not decode "<file name>": <why>".
    static Result<std::unique_ptr<FfmpegDecoder>> open(const QString& path);

    // Whether the FFmpeg libraries found at run time are the ones this was built against.
    static Result<void> check_libraries();

    ~FfmpegDecoder();
    FfmpegDecoder(const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

    // The track's length in output frames as the container states it: never shorter than the
    // audio, and for MP4/M4A exact.
    std::int64_t frame_count() const { return frame_count_; }

    // Copies up to `frames` output frames starting at `position` into `out` (interleaved
    // stereo); returns how many were copied: fewer only where the stream ends, 0 at or past its
    // end. A damaged packet is skipped. The stated length can exceed what decodes (an MP3's
    // end padding), so the end is where a read comes back short.
    std::int64_t read(std::int64_t position, std::int16_t* out, std::int64_t frames);

    // Moves to `position` and decodes a first stretch there, so the next read from it returns
    // at once.
    void prepare(std::int64_t position);

    // The output frames decoded ahead and held right now (for memory checks).
    std::size_t buffered_frames() const;

private:
    struct State;
    explicit FfmpegDecoder(std::unique_ptr<State> state);

    void seek_to(std::int64_t position);
    // Decodes until at least `frames` frames wait in the buffer or the stream ends.
    void fill(std::int64_t frames);
    // Decodes one more packet's worth; false once the stream is used up.
    bool decode_some();
    void take_frame();
    void append_resampled(const std::uint8_t** planes, int samples);

    std::unique_ptr<State> state_;
    std::int64_t frame_count_ = 0;
    // Output frames decoded but not yet read; buffer_[0] is frame `buffer_start_`.
    std::vector<std::int16_t> buffer_;
    std::size_t buffer_head_ = 0;  // samples already read off the front of buffer_
    std::int64_t buffer_start_ = 0;
    bool at_end_ = false;
};
