#include "playback/loudness.h"

#include "playback/track_decoder.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr std::int64_t RATE = TrackDecoder::OUTPUT_RATE;
constexpr unsigned CHANNELS = TrackDecoder::OUTPUT_CHANNELS;
constexpr std::int64_t STEP_FRAMES = RATE * SILENCE_STEP_MS / 1000;
// Reads past the search go in larger pieces: fewer calls, the same work.
constexpr std::int64_t READ_FRAMES = RATE;

std::int64_t frames_of(double seconds) {
    return static_cast<std::int64_t>(std::llround(seconds * static_cast<double>(RATE)));
}

double seconds_of(std::int64_t frames) {
    return static_cast<double>(frames) / static_cast<double>(RATE);
}

TruePeakFilter make_true_peak_filter() {
    TruePeakFilter filter;
    constexpr int CENTRE_TAP = TruePeakFilter::TAPS / 2 - 1;  // taps at -5..6 around the point
    for (int phase = 0; phase < TruePeakFilter::PHASES; ++phase) {
        const double offset = (phase + 1) / 4.0;
        double sum = 0;
        for (int k = 0; k < TruePeakFilter::TAPS; ++k) {
            const double t = static_cast<double>(k - CENTRE_TAP) - offset;
            const double sinc = std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
            const double window =
                0.5 * (1.0 + std::cos(std::numbers::pi * t / (TruePeakFilter::TAPS / 2.0 + 0.5)));
            filter.taps[phase][k] = static_cast<float>(sinc * window);
            sum += sinc * window;
        }
        float gain = 0;
        for (float& tap : filter.taps[phase]) {
            tap = static_cast<float>(tap / sum);
            gain += std::abs(tap);
        }
        filter.most_gain = std::max(filter.most_gain, gain);
    }
    return filter;
}

// The true peak: the signal between the samples, found by 4x oversampling (ITU-R BS.1770
// Annex 2). The meter's own oversampler costs four times the rest of the measure, so this one
// skips, exactly, every stretch that cannot raise the peak found so far: an interpolated value is
// never larger than the largest sample it is made from times the sum of the taps' magnitudes.
class TruePeakMeter {
public:
    TruePeakMeter() {
        const TruePeakFilter& filter = true_peak_filter();
        std::copy(&filter.taps[0][0], &filter.taps[0][0] + PHASES * TAPS, &taps_[0][0]);
        most_gain_ = filter.most_gain;
    }

    void add(const std::int16_t* samples, std::int64_t frames) {
        int loudest = 0;
        for (std::int64_t i = 0; i < frames * CHANNELS; ++i) {
            loudest = std::max(loudest, std::abs(int{samples[i]}));
        }
        sample_peak_ = std::max(sample_peak_, loudest);
        const auto kept = static_cast<std::int64_t>(history_.size()) / CHANNELS;
        int reach = loudest;
        for (const float value : history_) {
            reach = std::max(reach, static_cast<int>(std::abs(value)));
        }
        buffer_.assign(history_.begin(), history_.end());
        buffer_.insert(buffer_.end(), samples, samples + frames * CHANNELS);
        const double so_far = std::max(peak_, static_cast<double>(sample_peak_));
        if (static_cast<double>(reach) * most_gain_ > so_far) {
            interpolate(kept + frames);
        }
        const std::int64_t keep = std::min<std::int64_t>(kept + frames, TAPS - 1);
        history_.assign(buffer_.end() - keep * CHANNELS, buffer_.end());
    }

    // Linear, 1.0 at full scale; 0 when every sample was zero.
    double peak() const { return std::max(peak_, static_cast<double>(sample_peak_)) / 32768.0; }

private:
    static constexpr int PHASES = TruePeakFilter::PHASES;
    static constexpr int TAPS = TruePeakFilter::TAPS;
    static constexpr std::int64_t SEGMENT = 16;

    // Every point between samples whose taps all lie in the buffer: the window's edges are not
    // interpolated against a silence that is not there.
    void interpolate(std::int64_t frames) {
        const std::int64_t points = frames - TAPS + 1;
        for (std::int64_t from = 0; from < points; from += SEGMENT) {
            const std::int64_t to = std::min(points, from + SEGMENT);
            // The same bound, stretch by stretch: near the peak few stretches are left to work on.
            float reach = 0;
            for (std::int64_t i = from * CHANNELS; i < (to + TAPS - 1) * CHANNELS; ++i) {
                reach = std::max(reach, std::abs(buffer_[static_cast<std::size_t>(i)]));
            }
            if (static_cast<double>(reach * most_gain_) <=
                std::max(peak_, static_cast<double>(sample_peak_))) {
                continue;
            }
            for (std::int64_t first = from; first < to; ++first) {
                const float* x = buffer_.data() + first * CHANNELS;
                for (unsigned channel = 0; channel < CHANNELS; ++channel) {
                    for (const auto& taps : taps_) {
                        float y = 0;
                        for (int k = 0; k < TAPS; ++k) {
                            y += taps[k] *
                                 x[k * static_cast<int>(CHANNELS) + static_cast<int>(channel)];
                        }
                        peak_ = std::max(peak_, static_cast<double>(std::abs(y)));
                    }
                }
            }
        }
    }

    float taps_[PHASES][TAPS] = {};
    float most_gain_ = 0;
    std::vector<float> history_;
    std::vector<float> buffer_;
    int sample_peak_ = 0;
    double peak_ = 0;
};

struct MeterDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using Meter = std::unique_ptr<ebur128_state, MeterDeleter>;

Meter make_meter(int mode) {
    return Meter(ebur128_init(CHANNELS, static_cast<unsigned long>(RATE), mode));
}

// Loudness and true peak of one window.
struct WindowMeter {
    Meter loudness = make_meter(EBUR128_MODE_I);
    TruePeakMeter peak;

    void add(const std::vector<std::int16_t>& block, std::int64_t frames) {
        ebur128_add_frames_short(loudness.get(), block.data(), static_cast<std::size_t>(frames));
        peak.add(block.data(), frames);
    }
};

// Reads [from, from + frames) into `meter`, or up to the track's end.
void measure_stretch(const FrameReader& read, WindowMeter& meter, std::int64_t from,
                     std::int64_t frames) {
    std::vector<std::int16_t> block(static_cast<std::size_t>(READ_FRAMES) * CHANNELS);
    for (std::int64_t at = from; at < from + frames;) {
        const std::int64_t want = std::min(READ_FRAMES, from + frames - at);
        const std::int64_t got = read(at, block.data(), want);
        if (got > 0) {
            meter.add(block, got);
        }
        if (got < want) {
            return;
        }
        at += got;
    }
}

SoundMeasure result_of(const WindowMeter& meter, std::int64_t start) {
    SoundMeasure measure;
    measure.effective_start_seconds = seconds_of(start);
    double loudness = 0.0;
    if (ebur128_loudness_global(meter.loudness.get(), &loudness) == EBUR128_SUCCESS &&
        std::isfinite(loudness)) {
        measure.loudness_lufs = loudness;
    }
    if (const double peak = meter.peak.peak(); peak > 0.0) {
        measure.true_peak_dbtp = 20.0 * std::log10(peak);
    }
    measure.gain_db = gain_for(measure.loudness_lufs, measure.true_peak_dbtp);
    return measure;
}

}  // namespace

const TruePeakFilter& true_peak_filter() {
    static const TruePeakFilter filter = make_true_peak_filter();
    return filter;
}

double gain_for(std::optional<double> loudness_lufs, std::optional<double> true_peak_dbtp) {
    if (!loudness_lufs) {
        return 0.0;
    }
    double gain = TARGET_LOUDNESS_LUFS - *loudness_lufs;
    if (true_peak_dbtp) {
        gain = std::min(gain, PEAK_CEILING_DBTP - *true_peak_dbtp);
    }
    return gain;
}

SoundMeasure measure_window(const FrameReader& read, std::int64_t frame_count,
                            const SnippetWindow& window) {
    const std::int64_t start = std::max<std::int64_t>(frames_of(window.start_seconds), 0);
    const std::int64_t play = std::max<std::int64_t>(frames_of(window.play_seconds), 0);
    const std::int64_t measured_end = start + play;
    const std::int64_t search_end = start + frames_of(SILENCE_SEARCH_SECONDS);

    // One pass from the start: the meter takes the window as if the start stays, while a cheaper
    // meter reads the opening in steps until the sound begins. Most tracks have sound in their
    // first step, so the search costs one step.
    auto meter = std::make_unique<WindowMeter>();
    Meter search = window.skip_silence ? make_meter(EBUR128_MODE_M) : nullptr;
    std::vector<std::int16_t> block(static_cast<std::size_t>(READ_FRAMES) * CHANNELS);
    std::int64_t end = frame_count;
    std::optional<std::int64_t> onset;
    bool searching = window.skip_silence;
    for (std::int64_t at = start; searching || at < measured_end;) {
        const std::int64_t want =
            searching ? STEP_FRAMES : std::min(READ_FRAMES, measured_end - at);
        const std::int64_t got = std::max<std::int64_t>(read(at, block.data(), want), 0);
        if (at < measured_end && got > 0) {
            meter->add(block, std::min(got, measured_end - at));
        }
        if (searching && got > 0) {
            ebur128_add_frames_short(search.get(), block.data(), static_cast<std::size_t>(got));
            double step_loudness = 0.0;
            ebur128_loudness_window(search.get(), SILENCE_STEP_MS, &step_loudness);
            if (step_loudness >= SILENCE_BELOW_LUFS) {
                onset = at;
                searching = false;
            } else if (at + got >= search_end) {
                searching = false;
            }
        }
        if (got < want) {
            end = std::min(end, at + got);
            break;
        }
        at += got;
        if (onset && *onset - start > frames_of(SILENCE_LONGER_THAN_SECONDS)) {
            break;  // the window moves: what the meter took so far is thrown away
        }
    }

    if (!onset || *onset - start <= frames_of(SILENCE_LONGER_THAN_SECONDS)) {
        return result_of(*meter, start);
    }
    // The snippet starts at the sound, or as late as the whole of it still fits before the end.
    const std::int64_t latest_start = std::max(start, end - play);
    const std::int64_t effective_start = std::min(*onset, latest_start);
    WindowMeter moved;
    measure_stretch(read, moved, effective_start, play);
    return result_of(moved, effective_start);
}

Result<SoundMeasure> measure_track(const QString& path, const SnippetWindow& window) {
    // The way the track will be played, so an Ogg Vorbis file only libvorbisfile reads is
    // levelled too.
    Result<std::unique_ptr<TrackDecoder>> decoder = open_track(path);
    if (!decoder) {
        return decoder.failure();
    }
    TrackDecoder& source = **decoder;
    return measure_window(
        [&source](std::int64_t position, std::int16_t* out, std::int64_t frames) {
            return source.read(position, out, frames);
        },
        source.frame_count(), window);
}
