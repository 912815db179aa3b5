/*
 * Keeps a window of decoded 16-bit frames between a decoder's source and its reader. Reads and
 * starts go through fill, which calls the subclass's decode_some until enough frames wait; that in
 * turn adds samples through append_resampled or append_silence. The buffer, its head index and
 * buffer_start_ move together, so the head always matches a known track position. A subclass sets
 * the frame count before decode_first, since fill decodes nothing while the count is zero.
 */
#include "playback/buffered_decoder.h"

extern "C" {
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::int64_t MAX_SEEK_FRAMES =
    std::int64_t{TrackDecoder::MAX_SEEK_SECONDS} * TrackDecoder::OUTPUT_RATE;
constexpr std::int64_t MAX_BUFFER_FRAMES =
    std::int64_t{BufferedDecoder::MAX_BUFFER_SECONDS} * TrackDecoder::OUTPUT_RATE;

}  // namespace

BufferedDecoder::BufferedDecoder(QString path) : path_(std::move(path)) {}

std::size_t BufferedDecoder::buffered_frames() const {
    return (buffer_.size() - buffer_head_) / OUTPUT_CHANNELS;
}

QString BufferedDecoder::why_nothing_decoded() const {
    return QStringLiteral("no audio could be decoded");
}

Result<void> BufferedDecoder::decode_first() {
    fill(1);
    if (!refused_.isEmpty()) {
        return decode_failure(path_, DecodeError::OverLimit, refused_);
    }
    if (buffered_frames() == 0) {
        return decode_failure(path_, DecodeError::NothingDecoded, why_nothing_decoded());
    }
    return {};
}

Result<void> BufferedDecoder::prepare(std::int64_t position) {
    // A start past a shorter track's end is the mixer's to report, with the track's length.
    if (position > MAX_SEEK_FRAMES && frame_count_ >= MAX_SEEK_FRAMES) {
        return decode_failure(path_, DecodeError::OverLimit,
                              QStringLiteral("it cannot start %1 s in: starts go no further "
                                             "than %2 s, the longest this player plays")
                                  .arg(position / OUTPUT_RATE)
                                  .arg(MAX_SEEK_SECONDS));
    }
    position = std::clamp<std::int64_t>(position, 0, frame_count_);
    // After decode_first the window still starts at frame 0, so a start at 0 keeps those samples
    // and needs no seek.
    if (position != buffer_start_) {
        seek_to(position);
    }
    // About a tenth of a second: what the mixer asks for first, and then some.
    fill(4096);
    if (!refused_.isEmpty()) {
        return decode_failure(path_, DecodeError::OverLimit, refused_);
    }
    return {};
}

std::int64_t BufferedDecoder::read(std::int64_t position, std::int16_t* out, std::int64_t frames) {
    if (position < 0 || position >= frame_count_ || frames <= 0) {
        return 0;
    }
    frames = std::min(frames, frame_count_ - position);
    const auto held = static_cast<std::int64_t>(buffered_frames());
    // A short skip forward drops frames already decoded instead of seeking. With buffer_start_
    // 1000, 500 frames held and position 1200, the head moves on 200 frames, or 400 samples in
    // stereo. A position at or past 1500, or before 1000, seeks.
    if (position > buffer_start_ && position < buffer_start_ + held) {
        buffer_head_ += static_cast<std::size_t>(position - buffer_start_) * OUTPUT_CHANNELS;
        buffer_start_ = position;
    } else if (position != buffer_start_) {
        seek_to(position);
    }
    fill(frames);
    // May be less than asked for, even 0, when the stream ends before frame_count_.
    const auto got = std::min<std::int64_t>(frames, static_cast<std::int64_t>(buffered_frames()));
    const auto samples = static_cast<std::size_t>(got) * OUTPUT_CHANNELS;
    std::memcpy(out, buffer_.data() + buffer_head_, samples * sizeof(std::int16_t));
    buffer_head_ += samples;
    buffer_start_ = position + got;
    if (buffer_head_ == buffer_.size()) {
        buffer_.clear();
        // Read samples are erased only once they fill over half the buffer, so the remainder isn't
        // moved on every read. buffer_start_ stays as it is, because it describes the head and not
        // the vector's first element.
        buffer_head_ = 0;
    } else if (buffer_head_ > buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(buffer_head_));
        buffer_head_ = 0;
    }
    return got;
}

void BufferedDecoder::seek_to(std::int64_t position) {
    buffer_.clear();
    buffer_head_ = 0;
    buffer_start_ = position;
    // Set afresh by each seek, so that going back after the stream ran out can decode again.
    at_end_ = !seek_source(position);
}

void BufferedDecoder::fill(std::int64_t frames) {
    while (!at_end_ && static_cast<std::int64_t>(buffered_frames()) < frames &&
           buffer_start_ + static_cast<std::int64_t>(buffered_frames()) < frame_count_) {
        if (!decode_some()) {
            at_end_ = true;
        }
    }
}

void BufferedDecoder::append_resampled(SwrContext* resampler, const std::uint8_t** planes,
                                       int samples) {
    // An upper bound that includes samples held inside the resampler; swr_convert may give fewer,
    // so only `got` frames are copied on.
    const int room = swr_get_out_samples(resampler, samples);
    if (room <= 0) {
        return;
    }
    // Tested before the resize, so an oversized packet never gets its memory allocated.
    if (room > MAX_BUFFER_FRAMES) {
        refuse(QStringLiteral("a single packet decodes to more than %1 s of audio, the most "
                              "this player buffers")
                   .arg(MAX_BUFFER_SECONDS));
        return;
    }
    scratch_.resize(static_cast<std::size_t>(room) * OUTPUT_CHANNELS);
    auto* out = reinterpret_cast<std::uint8_t*>(scratch_.data());
    const int got = swr_convert(resampler, &out, room, planes, samples);
    if (got > 0) {
        buffer_.insert(buffer_.end(), scratch_.begin(),
                       scratch_.begin() + static_cast<std::ptrdiff_t>(got) * OUTPUT_CHANNELS);
    }
}

void BufferedDecoder::append_silence(std::int64_t frames) {
    buffer_.insert(buffer_.end(), static_cast<std::size_t>(frames) * OUTPUT_CHANNELS, 0);
}

void BufferedDecoder::refuse(const QString& why) {
    // The first reason is kept, as it is what decode_first and prepare report.
    if (refused_.isEmpty()) {
        refused_ = why;
    }
    at_end_ = true;
}
