#pragma once

#include "common/result.h"
#include "playback/track_decoder.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

struct SwrContext;

// What the decoders share: the stretch decoded ahead of the reader, reads and starts from any
// position over it, and the limit a file broke. A decoder says how to move its source to a
// position and how to decode one more stretch into the buffer.
class BufferedDecoder : public TrackDecoder {
public:
    // The most audio one decoded stretch may add to the buffer: codec frames last well under a
    // second, so more is a damaged or hostile file.
    static constexpr int MAX_BUFFER_SECONDS = 10;

    std::int64_t frame_count() const override { return frame_count_; }
    std::int64_t read(std::int64_t position, std::int16_t* out, std::int64_t frames) override;
    Result<void> prepare(std::int64_t position) override;
    std::size_t buffered_frames() const override;

protected:
    explicit BufferedDecoder(QString path);

    // Moves the source so that what it decodes next is the audio at `position`; false when it
    // cannot, which ends the stream.
    virtual bool seek_source(std::int64_t position) = 0;
    // Decodes one more stretch into the buffer; false once the stream is used up.
    virtual bool decode_some() = 0;
    // Why nothing at all decoded from the start, for the failure of open.
    virtual QString why_nothing_decoded() const;

    // The end of a decoder's open: decodes its first samples, so that a file that cannot be
    // played fails here, with a DecodeError as the failure's reason.
    Result<void> decode_first();
    // Converts `samples` input samples through `resampler` into the buffer; null `planes` drains
    // what the resampler still holds.
    void append_resampled(SwrContext* resampler, const std::uint8_t** planes, int samples);
    void append_silence(std::int64_t frames);
    // Stops decoding for good, saying which limit the file broke.
    void refuse(const QString& why);

    const QString& path() const { return path_; }
    void set_frame_count(std::int64_t frames) { frame_count_ = frames; }

private:
    void seek_to(std::int64_t position);
    // Decodes until at least `frames` frames wait in the buffer or the stream ends.
    void fill(std::int64_t frames);

    QString path_;
    std::int64_t frame_count_ = 0;
    // Output frames decoded but not yet read; buffer_[buffer_head_] is frame `buffer_start_`.
    std::vector<std::int16_t> buffer_;
    std::size_t buffer_head_ = 0;
    std::int64_t buffer_start_ = 0;
    bool at_end_ = false;
    // Why decoding stopped early, when it hit one of the limits.
    QString refused_;
    std::vector<std::int16_t> scratch_;
};
