#include "playback/loudness.h"

#include "playback/ffmpeg_decoder.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr std::int64_t RATE = FfmpegDecoder::OUTPUT_RATE;
constexpr unsigned CHANNELS = FfmpegDecoder::OUTPUT_CHANNELS;
constexpr std::int64_t STEP_FRAMES = RATE * SILENCE_STEP_MS / 1000;
// Reads past the search go in larger pieces: fewer calls, the same work.
constexpr std::int64_t READ_FRAMES = RATE;

std::int64_t frames_of(double seconds) {
    return static_cast<std::int64_t>(std::llround(seconds * static_cast<double>(RATE)));
}

double seconds_of(std::int64_t frames) {
    return static_cast<double>(frames) / static_cast<double>(RATE);
}

struct MeterDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using Meter = std::unique_ptr<ebur128_state, MeterDeleter>;

Meter make_meter(int mode) {
    return Meter(ebur128_init(CHANNELS, static_cast<unsigned long>(RATE), mode));
}

void add(const Meter& meter, const std::vector<std::int16_t>& block, std::int64_t frames) {
    ebur128_add_frames_short(meter.get(), block.data(), static_cast<std::size_t>(frames));
}

// Reads [from, from + frames) into `meter`, or up to the track's end.
void measure_stretch(const FrameReader& read, const Meter& meter, std::int64_t from,
                     std::int64_t frames) {
    std::vector<std::int16_t> block(static_cast<std::size_t>(READ_FRAMES) * CHANNELS);
    for (std::int64_t at = from; at < from + frames;) {
        const std::int64_t want = std::min(READ_FRAMES, from + frames - at);
        const std::int64_t got = read(at, block.data(), want);
        if (got > 0) {
            add(meter, block, got);
        }
        if (got < want) {
            return;
        }
        at += got;
    }
}

SoundMeasure result_of(const Meter& meter, std::int64_t start) {
    SoundMeasure measure;
    measure.effective_start_seconds = seconds_of(start);
    double loudness = 0.0;
    if (ebur128_loudness_global(meter.get(), &loudness) == EBUR128_SUCCESS &&
        std::isfinite(loudness)) {
        measure.loudness_lufs = loudness;
    }
    double peak = 0.0;
    for (unsigned channel = 0; channel < CHANNELS; ++channel) {
        double channel_peak = 0.0;
        if (ebur128_true_peak(meter.get(), channel, &channel_peak) == EBUR128_SUCCESS) {
            peak = std::max(peak, channel_peak);
        }
    }
    if (peak > 0.0) {
        measure.true_peak_dbtp = 20.0 * std::log10(peak);
    }
    measure.gain_db = gain_for(measure.loudness_lufs, measure.true_peak_dbtp);
    return measure;
}

}  // namespace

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
    constexpr int METER_MODE = EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK;
    const std::int64_t start = std::max<std::int64_t>(frames_of(window.start_seconds), 0);
    const std::int64_t play = std::max<std::int64_t>(frames_of(window.play_seconds), 0);
    const std::int64_t measured_end = start + play;
    const std::int64_t search_end = start + frames_of(SILENCE_SEARCH_SECONDS);

    // One pass from the start: the meter takes the window as if the start stays, while a cheaper
    // meter reads the opening in steps until the sound begins. Most tracks have sound in their
    // first step, so the search costs one step.
    Meter meter = make_meter(METER_MODE);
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
            add(meter, block, std::min(got, measured_end - at));
        }
        if (searching && got > 0) {
            add(search, block, got);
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
        return result_of(meter, start);
    }
    // The snippet starts at the sound, or as late as the whole of it still fits before the end.
    const std::int64_t latest_start = std::max(start, end - play);
    const std::int64_t effective_start = std::min(*onset, latest_start);
    Meter moved = make_meter(METER_MODE);
    measure_stretch(read, moved, effective_start, play);
    return result_of(moved, effective_start);
}

Result<SoundMeasure> measure_track(const QString& path, const SnippetWindow& window) {
    Result<std::unique_ptr<FfmpegDecoder>> decoder = FfmpegDecoder::open(path);
    if (!decoder) {
        return Failure{decoder.error()};
    }
    FfmpegDecoder& source = **decoder;
    return measure_window(
        [&source](std::int64_t position, std::int16_t* out, std::int64_t frames) {
            return source.read(position, out, frames);
        },
        source.frame_count(), window);
}
