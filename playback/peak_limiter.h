#pragma once

#include <cstdint>
#include <vector>

// Raises or lowers a stream of 16-bit stereo frames by a fixed gain and holds its true peak (the
// signal between the samples too) at or below a ceiling. It looks ahead, so the gain is already
// down when a peak arrives and never clips, and it comes back up slowly, so a track that never
// reaches the ceiling passes with its gain alone. The gain and the limit act on floating-point
// samples; only what comes out is rounded to 16 bits.
class PeakLimiter {
public:
    PeakLimiter(double gain_db, double ceiling_dbtp);

    // Forgets the stream so far (the next frame pushed starts a new one: a seek).
    void reset();
    // Takes `frames` interleaved stereo frames, the next of the stream.
    void push(const std::int16_t* samples, std::int64_t frames);
    // No more frames come: those held go out against silence.
    void finish();
    // Frames ready to go out.
    std::int64_t ready() const;
    // Hands out up to `frames` frames; returns how many.
    std::int64_t pull(std::int16_t* out, std::int64_t frames);

    // How far ahead the gain is lowered before a peak, in frames.
    static constexpr int LOOKAHEAD_FRAMES = 64;

private:
    static constexpr int PHASES = 3;  // the quarter, half and three-quarter points
    static constexpr int TAPS = 12;
    // Frames of the past and of the future an interpolated point between two frames uses.
    static constexpr std::int64_t BEFORE = TAPS / 2 - 1;
    static constexpr std::int64_t AFTER = TAPS / 2;
    // Frames kept before the next one out: the interpolation reaches this far back.
    static constexpr std::int64_t KEPT = AFTER + 1;

    std::int64_t frames_in() const;
    // The peak of each frame whose neighbours are in: its own samples and the points between it
    // and the next frame.
    void find_peaks();
    // Drops what nothing needs any more.
    void compact();

    float gain_ = 1.0f;
    float ceiling_ = 32767.0f;
    float release_ = 0.0f;
    float taps_[PHASES][TAPS] = {};
    float most_gain_ = 0.0f;

    // Gained samples from KEPT frames before the next one out; a fresh stream starts on silence.
    std::vector<float> input_;
    // The peak of each frame of input_, as far as found.
    std::vector<float> peaks_;
    std::int64_t out_at_ = 0;     // frame of input_ that goes out next
    std::int64_t real_end_ = -1;  // after finish: the frame of input_ where the stream ended
    // The envelope of the last LOOKAHEAD_FRAMES frames handed out, and their sum.
    std::vector<float> recent_;
    std::size_t recent_at_ = 0;
    double recent_sum_ = 0;
    bool fresh_ = true;
    float envelope_ = 1.0f;
};
