#pragma once

#include "common/result.h"

#include <QObject>
#include <QString>

#include <array>
#include <optional>

// The settings the host changes in the console, one name for each.
enum class Setting {
    StartOffset,   // "Start(s):"
    PlayDuration,  // "Play(s):"
    RevealTime,    // "Reveal(s):"
    FadeInTime,    // "Fade In:"
    FadeOutTime,   // "Fade Out:"
    AutoPlay,
    EvenLoudness,
    PrintLayout,
    CardFontSize,
    TvFontSize,
};

// The five settings typed as times, in the order of the console's fields.
inline constexpr std::array<Setting, 5> TIME_SETTINGS = {Setting::StartOffset,
                                                         Setting::PlayDuration, Setting::RevealTime,
                                                         Setting::FadeInTime, Setting::FadeOutTime};
bool is_time_setting(Setting setting);
// The fades are real seconds; the other times are whole seconds.
bool is_real_time_setting(Setting setting);
// The label the console shows beside a time's field ("Play(s):"); a failure to read names it.
QString time_setting_label(Setting setting);

// How far a text is from a time its field takes as the host types it: digits, six at most, and
// for a fade a point with up to three decimals after it.
enum class TimeText { Refused, Partial, Complete };
TimeText check_time_text(Setting setting, const QString& text);
// The text a time's field shows for `seconds`: a whole number, or for a fade at least one
// decimal ("1.0").
QString time_text(Setting setting, double seconds);

inline constexpr int CARD_FONT_MIN = 8;
inline constexpr int CARD_FONT_MAX = 16;
inline constexpr int TV_FONT_MIN = 30;
inline constexpr int TV_FONT_MAX = 100;

// The console's settings as values, with their defaults.
struct ConsoleSettings {
    int start_offset = 30;
    int play_duration = 42;
    int reveal_time = 15;
    double fade_in_time = 1.0;
    double fade_out_time = 1.0;
    bool auto_play_active = true;
    // Every track at one loudness, its silent opening skipped.
    bool even_loudness = true;
    QString print_layout = QStringLiteral("2");  // cards per sheet, "1" or "2"
    int card_font_size = 11;
    int tv_font_size = 60;

    // A time setting in seconds.
    double seconds(Setting setting) const;
    bool operator==(const ConsoleSettings&) const = default;
};

// Owns the console's settings. An edit is read once, when it is made; operations then read the
// numbers, and whatever shows or keeps a setting follows `changed`.
class SettingsOwner : public QObject {
    Q_OBJECT

public:
    const ConsoleSettings& value() const { return value_; }

    // A time's text as the host left it. Text that is not a number keeps the last number, but
    // every read of the setting fails, naming its field, until the text is corrected.
    void set_time_text(Setting setting, const QString& text);
    // A remembered time, taken only when its field would take it as typed. Returns whether taken.
    bool restore_time_text(Setting setting, const QString& text);
    // Whether the time's text reads as a number.
    bool readable(Setting setting) const { return !unreadable_[time_index(setting)].has_value(); }

    // The times, failing while their field's text is not a number.
    Result<int> start_offset() const { return read_whole(Setting::StartOffset); }
    Result<int> play_duration() const { return read_whole(Setting::PlayDuration); }
    Result<int> reveal_time() const { return read_whole(Setting::RevealTime); }
    Result<double> fade_in_time() const { return read_real(Setting::FadeInTime); }
    Result<double> fade_out_time() const { return read_real(Setting::FadeOutTime); }

    void set_auto_play(bool on);
    void set_even_loudness(bool on);
    // "1" or "2"; anything else is refused and changes nothing. Returns whether taken.
    bool set_print_layout(const QString& layout);
    // Kept within the sliders' ranges.
    void set_card_font_size(int points);
    void set_tv_font_size(int points);

Q_SIGNALS:
    // A setting's number, or whether its text reads as one, has changed.
    void changed(Setting setting);

private:
    static std::size_t time_index(Setting setting);
    Result<int> read_whole(Setting setting) const;
    Result<double> read_real(Setting setting) const;
    template <class T>
    void set(T& field, T value, Setting setting);

    ConsoleSettings value_;
    // Why each time's text does not read, while it does not.
    std::array<std::optional<Failure>, TIME_SETTINGS.size()> unreadable_;
};
