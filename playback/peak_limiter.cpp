#include "playback/peak_limiter.h"

#include "playback/loudness.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int CHANNELS = 2;
constexpr double RATE = 44100.0;
// How fast the gain comes back after a peak: slow enough not to be heard pumping.
constexpr double RELEASE_SECONDS = 0.05;
// Held below the ceiling by this much more, for the gain moving across the few frames that make
// a point between samples, and for the rounding that follows.
constexpr double MARGIN_DB = 0.1;

}  // namespace

PeakLimiter::PeakLimiter(double gain_db, double ceiling_dbtp)
    : gain_(static_cast<float>(std::pow(10.0, gain_db / 20.0))),
      ceiling_(static_cast<float>(32768.0 * std::pow(10.0, (ceiling_dbtp - MARGIN_DB) / 20.0))),
      release_(static_cast<float>(1.0 - std::exp(-1.0 / (RELEASE_SECONDS * RATE)))) {
    // The same interpolation as the loudness meter's, so that what it measures is what is held.
    static_assert(PHASES == TruePeakFilter::PHASES && TAPS == TruePeakFilter::TAPS);
    const TruePeakFilter& filter = true_peak_filter();
    std::copy(&filter.taps[0][0], &filter.taps[0][0] + PHASES * TAPS, &taps_[0][0]);
    most_gain_ = filter.most_gain;
    reset();
}

void PeakLimiter::reset() {
    input_.assign(static_cast<std::size_t>(KEPT * CHANNELS), 0.0f);
    peaks_.assign(static_cast<std::size_t>(KEPT), 0.0f);
    out_at_ = KEPT;
    real_end_ = -1;
    recent_.assign(LOOKAHEAD_FRAMES, 1.0f);
    recent_at_ = 0;
    recent_sum_ = LOOKAHEAD_FRAMES;
    fresh_ = true;
    envelope_ = 1.0f;
}

std::int64_t PeakLimiter::frames_in() const {
    return static_cast<std::int64_t>(input_.size()) / CHANNELS;
}

void PeakLimiter::push(const std::int16_t* samples, std::int64_t frames) {
    if (real_end_ >= 0) {
        return;
    }
    const std::size_t at = input_.size();
    input_.resize(at + static_cast<std::size_t>(frames * CHANNELS));
    for (std::int64_t i = 0; i < frames * CHANNELS; ++i) {
        input_[at + static_cast<std::size_t>(i)] = static_cast<float>(samples[i]) * gain_;
    }
    find_peaks();
}

void PeakLimiter::finish() {
    if (real_end_ >= 0) {
        return;
    }
    real_end_ = frames_in();
    input_.resize(input_.size() + static_cast<std::size_t>((AFTER + LOOKAHEAD_FRAMES) * CHANNELS),
                  0.0f);
    find_peaks();
}

void PeakLimiter::find_peaks() {
    const std::int64_t total = frames_in();
    for (auto k = static_cast<std::int64_t>(peaks_.size()); k + AFTER < total; ++k) {
        const float* frame = input_.data() + k * CHANNELS;
        float peak = std::max(std::abs(frame[0]), std::abs(frame[1]));
        const float* x = frame - BEFORE * CHANNELS;
        float reach = 0;
        for (int i = 0; i < TAPS * CHANNELS; ++i) {
            reach = std::max(reach, std::abs(x[i]));
        }
        // An interpolated point is never above the loudest sample it is made from by more than
        // the taps' sum of magnitudes: far from the ceiling there is nothing to find.
        if (reach * most_gain_ > ceiling_) {
            for (int channel = 0; channel < CHANNELS; ++channel) {
                for (const auto& taps : taps_) {
                    float y = 0;
                    for (int i = 0; i < TAPS; ++i) {
                        y += taps[i] * x[i * CHANNELS + channel];
                    }
                    peak = std::max(peak, std::abs(y));
                }
            }
        }
        peaks_.push_back(peak);
    }
}

std::int64_t PeakLimiter::ready() const {
    // A frame goes out once the peaks of the look-ahead after it are known.
    const std::int64_t known = static_cast<std::int64_t>(peaks_.size()) - LOOKAHEAD_FRAMES + 1;
    std::int64_t end = known;
    if (real_end_ >= 0) {
        end = std::min(end, real_end_);
    }
    return std::max<std::int64_t>(0, end - out_at_);
}

std::int64_t PeakLimiter::pull(std::int16_t* out, std::int64_t frames) {
    const std::int64_t n = std::min(frames, ready());
    for (std::int64_t f = 0; f < n; ++f, ++out_at_) {
        // The loudest point from the frame before to the end of the look-ahead (the points
        // between a frame and the next count for both).
        float loudest = 0;
        for (std::int64_t k = out_at_ - 1; k < out_at_ + LOOKAHEAD_FRAMES; ++k) {
            loudest = std::max(loudest, peaks_[static_cast<std::size_t>(k)]);
        }
        const float held = loudest > ceiling_ ? ceiling_ / loudest : 1.0f;
        if (fresh_) {
            // A new stream: as if the gain had been held this low all along.
            std::fill(recent_.begin(), recent_.end(), held);
            recent_sum_ = static_cast<double>(held) * LOOKAHEAD_FRAMES;
            envelope_ = held;
            fresh_ = false;
        }
        envelope_ = std::min(held, envelope_ + (1.0f - envelope_) * release_);
        // The mean of the envelope over the look-ahead: each value in it is at most the gain
        // this frame allows, since each one's look-ahead covers this frame.
        recent_sum_ += static_cast<double>(envelope_) - static_cast<double>(recent_[recent_at_]);
        recent_[recent_at_] = envelope_;
        recent_at_ = (recent_at_ + 1) % recent_.size();
        const auto gain = static_cast<float>(recent_sum_ / LOOKAHEAD_FRAMES);
        const float* x = input_.data() + out_at_ * CHANNELS;
        for (int channel = 0; channel < CHANNELS; ++channel) {
            const float y = std::clamp(std::round(x[channel] * gain), -32768.0f, 32767.0f);
            *out++ = static_cast<std::int16_t>(y);
        }
    }
    compact();
    return n;
}

void PeakLimiter::compact() {
    const std::int64_t drop = out_at_ - KEPT;
    if (drop < 4096) {
        return;
    }
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(drop * CHANNELS));
    peaks_.erase(peaks_.begin(), peaks_.begin() + static_cast<std::ptrdiff_t>(drop));
    out_at_ -= drop;
    if (real_end_ >= 0) {
        real_end_ -= drop;
    }
}
