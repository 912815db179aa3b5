#pragma once

#include "common/result.h"
#include "playback/track_decoder.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct AVChannelLayout;
struct SwrContext;

// Decodes one audio file with FFmpeg into the output format, on demand from any position. Only
// the stretch being played is held in memory, so a long track costs little. A start far into it
// costs one seek in MP4/M4A, whose index is exact, and elsewhere a read forward through the
// packets without decoding them.
//
// The encoder's priming samples are skipped and its end padding is cut, so frame 44100 * s is the
// audio at s seconds, whatever the source's rate or codec.
//
// A source with more than two channels is mixed down to stereo with every channel heard: each
// side's channels go to that side, centre ones to both.
class FfmpegDecoder : public TrackDecoder {
public:
    // The most audio one decoded packet may add to the buffer: codec frames last well under a
    // second, so more is a damaged or hostile file.
    static constexpr int MAX_BUFFER_SECONDS = 10;
    // After a seek, a stream that resumes later than its target is padded with silence up to
    // this; a longer jump in its timestamps is skipped, so a claimed gap of hours costs nothing.
    static constexpr int MAX_SILENCE_FILL_MS = 1000;

    // Opens `path` and decodes its first samples, so a file that cannot be played fails here,
    // with a DecodeError as the failure's reason.
    static Result<std::unique_ptr<FfmpegDecoder>> open(const QString& path);

    // Whether the FFmpeg libraries found at run time are the ones this was built against.
    static Result<void> check_libraries();

    ~FfmpegDecoder() override;
    FfmpegDecoder(const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

    DecoderKind kind() const override { return DecoderKind::Ffmpeg; }
    // As the container states it: never shorter than the audio, and for MP4/M4A exact. The
    // stated length can exceed what decodes (an MP3's end padding), so the end is where a read
    // comes back short.
    std::int64_t frame_count() const override { return frame_count_; }
    std::int64_t read(std::int64_t position, std::int16_t* out, std::int64_t frames) override;
    Result<void> prepare(std::int64_t position) override;
    std::size_t buffered_frames() const override;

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

// A resampler from `layout` audio in sample format `format` at `rate` to the output format, set
// to mix more than two channels down to stereo keeping every channel; null when it cannot be set
// up. Free it with swr_free.
SwrContext* make_output_resampler(const AVChannelLayout& layout, int format, int rate);
