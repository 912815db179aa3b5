#pragma once

// Reading the tone fixtures back from raw output: where the sound starts, which tone sounds, where
// the tone changes, how loud a stretch is. The fixtures play 300, 500, 700 and 900 Hz, one second
// each.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace tones {

constexpr int RATE = 44100;

inline int ladder_hz(int second) {
    return 300 + 200 * second;
}

// The left channel of interleaved signed 16-bit stereo in the system's byte order.
inline std::vector<std::int16_t> left_channel(const QByteArray& raw) {
    std::vector<std::int16_t> left(static_cast<std::size_t>(raw.size()) / 4);
    for (std::size_t i = 0; i < left.size(); ++i) {
        std::memcpy(&left[i], raw.constData() + i * 4, 2);
    }
    return left;
}

inline std::vector<std::int16_t> left_channel_of_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return left_channel(file.readAll());
}

constexpr int SILENCE_LEVEL = 64;

inline std::optional<std::size_t> first_sound(const std::vector<std::int16_t>& s,
                                              std::size_t from = 0) {
    for (std::size_t i = from; i < s.size(); ++i) {
        if (std::abs(s[i]) > SILENCE_LEVEL) {
            return i;
        }
    }
    return std::nullopt;
}

inline std::optional<std::size_t> last_sound(const std::vector<std::int16_t>& s) {
    for (std::size_t i = s.size(); i > 0; --i) {
        if (std::abs(s[i - 1]) > SILENCE_LEVEL) {
            return i - 1;
        }
    }
    return std::nullopt;
}

// Rising zero crossings between `from` and `to`, at sub-sample precision.
inline std::vector<double> rising_crossings(const std::vector<std::int16_t>& s, std::size_t from,
                                            std::size_t to) {
    std::vector<double> at;
    for (std::size_t i = from + 1; i < to && i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            at.push_back(static_cast<double>(i - 1) +
                         static_cast<double>(-s[i - 1]) / static_cast<double>(s[i] - s[i - 1]));
        }
    }
    return at;
}

// The tone between `from` and `to` in Hz, from the spacing of its zero crossings.
inline double frequency(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    const auto at = rising_crossings(s, from, to);
    if (at.size() < 2) {
        return 0;
    }
    return RATE * static_cast<double>(at.size() - 1) / (at.back() - at.front());
}

// The first sample from `from` on where the tone changes away from `hz`: the start of the first
// period whose length fits another ladder tone better. Precise to a period (a few ms).
inline std::optional<std::size_t> tone_change(const std::vector<std::int16_t>& s, std::size_t from,
                                              double hz) {
    const auto at = rising_crossings(s, from, s.size());
    for (std::size_t i = 1; i < at.size(); ++i) {
        const double period_hz = RATE / (at[i] - at[i - 1]);
        if (std::abs(period_hz - hz) > 100) {
            return static_cast<std::size_t>(at[i - 1]);
        }
    }
    return std::nullopt;
}

inline double rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t count) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = from; i < from + count && i < s.size(); ++i, ++n) {
        sum += static_cast<double>(s[i]) * s[i];
    }
    return n == 0 ? 0 : std::sqrt(sum / static_cast<double>(n));
}

// Samples between the first and last sound that belong to silent runs of at least `min_run`.
inline std::size_t silence_inside(const std::vector<std::int16_t>& s, std::size_t min_run = 256) {
    const auto first = first_sound(s);
    const auto last = last_sound(s);
    if (!first || !last) {
        return 0;
    }
    std::size_t total = 0;
    std::size_t run = 0;
    for (std::size_t i = *first; i <= *last; ++i) {
        if (s[i] == 0) {
            ++run;
        } else {
            if (run >= min_run) {
                total += run;
            }
            run = 0;
        }
    }
    return total;
}

// Where the longest silent run inside the sound starts.
inline std::optional<std::size_t> longest_silence_inside(const std::vector<std::int16_t>& s,
                                                         std::size_t* length = nullptr) {
    const auto first = first_sound(s);
    const auto last = last_sound(s);
    if (!first || !last) {
        return std::nullopt;
    }
    std::size_t best = 0;
    std::size_t best_at = 0;
    std::size_t run = 0;
    for (std::size_t i = *first; i <= *last; ++i) {
        if (s[i] == 0) {
            ++run;
            if (run > best) {
                best = run;
                best_at = i + 1 - run;
            }
        } else {
            run = 0;
        }
    }
    if (length != nullptr) {
        *length = best;
    }
    return best == 0 ? std::nullopt : std::optional<std::size_t>(best_at);
}

}  // namespace tones
