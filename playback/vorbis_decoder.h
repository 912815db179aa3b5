#pragma once

#include "common/result.h"
#include "playback/track_decoder.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct SwrContext;

// Decodes an Ogg Vorbis file with libvorbisfile into the output format, on demand from any
// position. For the Vorbis files FFmpeg refuses; every other track goes through FFmpeg.
class VorbisDecoder : public TrackDecoder {
public:
    // Whether `path` holds an Ogg stream whose three Vorbis headers libvorbisfile reads, checked
    // page by page as libvorbisfile looks for them: what counts as an Ogg Vorbis file. Nothing
    // else is handed to libvorbisfile, so a file it would give up on halfway through its set-up
    // never reaches it.
    static bool has_vorbis_headers(const QString& path);

    // Opens `path` and decodes its first samples, so a file that cannot be played fails here,
    // with a DecodeError as the failure's reason.
    static Result<std::unique_ptr<VorbisDecoder>> open(const QString& path);

    ~VorbisDecoder() override;
    VorbisDecoder(const VorbisDecoder&) = delete;
    VorbisDecoder& operator=(const VorbisDecoder&) = delete;

    DecoderKind kind() const override { return DecoderKind::Vorbisfile; }
    std::int64_t frame_count() const override { return frame_count_; }
    std::int64_t read(std::int64_t position, std::int16_t* out, std::int64_t frames) override;
    Result<void> prepare(std::int64_t position) override;
    std::size_t buffered_frames() const override;

private:
    struct State;
    explicit VorbisDecoder(std::unique_ptr<State> state);

    void seek_to(std::int64_t position);
    void fill(std::int64_t frames);
    // Decodes one more stretch; false once the stream is used up.
    bool decode_some();
    void append_resampled(const std::uint8_t** planes, int samples);
    void refuse(const QString& why);

    std::unique_ptr<State> state_;
    std::int64_t frame_count_ = 0;
    // Output frames decoded but not yet read; buffer_[buffer_head_] is frame `buffer_start_`.
    std::vector<std::int16_t> buffer_;
    std::size_t buffer_head_ = 0;
    std::int64_t buffer_start_ = 0;
    bool at_end_ = false;
    QString refused_;
};
