#pragma once

#include "common/result.h"
#include "playback/buffered_decoder.h"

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
//
// Its length is as the container states it: never shorter than the audio, and for MP4/M4A exact.
// The stated length can exceed what decodes (an MP3's end padding), so the end is where a read
// comes back short.
class FfmpegDecoder : public BufferedDecoder {
public:
    // After a seek, a stream that resumes later than its target is padded with silence up to
    // this; a longer jump in its timestamps is skipped, so a claimed gap of hours costs nothing.
    static constexpr int MAX_SILENCE_FILL_MS = 1000;

    // Opens `path` and decodes its first samples, so a file that cannot be played fails here,
    // with a DecodeError as the failure's reason.
    static Result<std::unique_ptr<FfmpegDecoder>> open(const QString& path);

    // Whether the FFmpeg libraries found at run time are the ones this was built against.
    static Result<void> check_libraries();

    // The work of open and check_libraries, done inside the codec module (codec_module.h);
    // everyone else calls those, which load the module first.
    static Result<std::unique_ptr<FfmpegDecoder>> open_in_module(const QString& path);
    static Result<void> check_libraries_in_module();

    ~FfmpegDecoder() override;
    FfmpegDecoder(const FfmpegDecoder&) = delete;
    FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

    DecoderKind kind() const override { return DecoderKind::Ffmpeg; }

private:
    struct State;
    explicit FfmpegDecoder(std::unique_ptr<State> state);

    bool seek_source(std::int64_t position) override;
    // Decodes one more packet's worth.
    bool decode_some() override;
    QString why_nothing_decoded() const override;
    void take_frame();

    std::unique_ptr<State> state_;
};

// A resampler from `layout` audio in sample format `format` at `rate` to the output format, set
// to mix more than two channels down to stereo keeping every channel; null when it cannot be set
// up. Free it with swr_free.
SwrContext* make_output_resampler(const AVChannelLayout& layout, int format, int rate);
