#pragma once

#include "common/result.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// How loud a track is where the room hears it: over its snippet, not over the whole file, since an
// intro or a fade-out says nothing about the stretch that plays. Loudness is the integrated
// loudness of ITU-R BS.1770 (EBU R128 gating) and the peak its true (inter-sample) peak, both of
// the very samples the player plays: 44.1 kHz 16-bit stereo as the decoder gives them.

// Every track is brought to this loudness, so no song is much louder or quieter than the last.
constexpr double TARGET_LOUDNESS_LUFS = -16.0;
// The gain never lifts a track's true peak above this: room for the resampling and the 16-bit
// rounding that follow, so the loudspeakers never see a clipped sample.
constexpr double PEAK_CEILING_DBTP = -1.0;

// A snippet that opens on silence starts where the sound begins: silence is a stretch whose
// loudness stays below this...
constexpr double SILENCE_BELOW_LUFS = -45.0;
// ...for longer than this (a short breath before the first note is part of the song)...
constexpr double SILENCE_LONGER_THAN_SECONDS = 1.0;
// ...and the sound is looked for no further than this past the start: a track that is silent
// for a minute is the host's to fix with a start of its own.
constexpr double SILENCE_SEARCH_SECONDS = 60.0;
// The step of the search, and so the precision of the start it finds.
constexpr int SILENCE_STEP_MS = 100;

// The interpolation of the true-peak measure and of the output's limiter, so that what one
// measures is what the other holds: 4x oversampling, three points between two frames, each from
// the 12 frames around it (a Hann-windowed sinc, each phase normalised to unity gain).
struct TruePeakFilter {
    static constexpr int PHASES = 3;  // the quarter, half and three-quarter points
    static constexpr int TAPS = 12;
    float taps[PHASES][TAPS] = {};
    // The largest sum of one phase's tap magnitudes: no interpolated value is larger than the
    // largest sample it is made from times this.
    float most_gain = 0;
};
const TruePeakFilter& true_peak_filter();

// Where and for how long a track is heard.
struct SnippetWindow {
    double start_seconds = 30.0;
    double play_seconds = 42.0;
    // Whether a silent opening moves the start to the sound. Off for a start the host chose by ear.
    bool skip_silence = true;

    bool operator==(const SnippetWindow&) const = default;
};

// What was measured over a window.
struct SoundMeasure {
    // Integrated loudness in LUFS; none when the window holds nothing above the absolute gate
    // (silence, or a start past the track's end).
    std::optional<double> loudness_lufs;
    // True peak in dBTP over both channels; none when every sample is zero.
    std::optional<double> true_peak_dbtp;
    // Gain in dB to apply to the track's samples (see gain_for).
    double gain_db = 0.0;
    // Where the snippet starts, in seconds from the track's first sample: the window's start, or
    // where the sound begins after a silent opening.
    double effective_start_seconds = 0.0;

    bool operator==(const SoundMeasure&) const = default;
};

// The gain that takes a track of `loudness_lufs` to TARGET_LOUDNESS_LUFS, lowered where needed so
// that its true peak plus the gain stays at or below PEAK_CEILING_DBTP: a quiet track with loud
// transients is then left quieter than the target rather than clipped. Nothing measured: no gain.
//
// The gain keeps the measured window under the ceiling, but a limiter on the output must still
// hold it there for what the measure did not see: audio past the window (a track that plays on
// when the play time cannot be read, a resume after a long pause), peaks the mixer's own
// resampling and mixing add (the win sound over the music), and the overshoot of a lossy file
// decoded by another decoder than the one measured. It must act on the gained samples before they
// are rounded to 16 bits, with a look-ahead, so it never clips and is silent for a track that
// never reaches the ceiling.
double gain_for(std::optional<double> loudness_lufs, std::optional<double> true_peak_dbtp);

// Reads up to `frames` interleaved stereo 44.1 kHz frames at `position` into `out`; returns how
// many it read, fewer only at the end of the track.
using FrameReader =
    std::function<std::int64_t(std::int64_t position, std::int16_t* out, std::int64_t frames)>;

// Measures `window` of a track of `frame_count` frames (as its container states it; the real end
// is where a read comes back short), reading it front to back once; after a skipped silence that
// is cut short by the end of the track, the stretch before the sound is read again.
SoundMeasure measure_window(const FrameReader& read, std::int64_t frame_count,
                            const SnippetWindow& window);

// Decodes the file at `path` and measures `window` of it. Fails when the file cannot be decoded.
Result<SoundMeasure> measure_track(const QString& path, const SnippetWindow& window);
