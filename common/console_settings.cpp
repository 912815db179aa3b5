/*
 * Turns what the host types into time fields into numbers, and keeps the console's settings with a
 * signal for each real change. Typed text can first be graded by check_time_text; set_time_text
 * then parses it, storing either a new number or the reason it could not be read. The last good
 * number survives a failed edit, but read_whole and read_real return the stored failure until a
 * later edit parses. Settings that are not times go through one shared setter, which stays silent
 * when nothing changes.
 */
#include "common/console_settings.h"

#include "common/settings.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

bool is_time_setting(Setting setting) {
    return std::find(TIME_SETTINGS.begin(), TIME_SETTINGS.end(), setting) != TIME_SETTINGS.end();
}

bool is_real_time_setting(Setting setting) {
    return setting == Setting::FadeInTime || setting == Setting::FadeOutTime;
}

QString time_setting_label(Setting setting) {
    switch (setting) {
        case Setting::StartOffset:
            return QStringLiteral("Start(s):");
        case Setting::PlayDuration:
            return QStringLiteral("Play(s):");
        case Setting::RevealTime:
            return QStringLiteral("Reveal(s):");
        case Setting::FadeInTime:
            return QStringLiteral("Fade In:");
        case Setting::FadeOutTime:
            return QStringLiteral("Fade Out:");
        default:
            return {};
    }
}

TimeText check_time_text(Setting setting, const QString& text) {
    // Anchored, because an unanchored match would accept any text containing a fitting piece, and
    // these patterns can match nothing at all.
    static const QRegularExpression whole(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{0,6}")));
    static const QRegularExpression real(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{0,6}(\\.[0-9]{0,3})?")));
    // Settings that are not times must be turned away first, or they would be checked against the
    // whole-number pattern.
    if (!is_time_setting(setting) ||
        !(is_real_time_setting(setting) ? real : whole).match(text).hasMatch()) {
        return TimeText::Refused;
    }
    // Empty, or a lone point: on the way to a number.
    return read_real_setting(text, {}).ok() ? TimeText::Complete : TimeText::Partial;
}

QString time_text(Setting setting, double seconds) {
    if (!is_real_time_setting(setting)) {
        // Truncated before formatting, which would otherwise round: 42.9 gives "42", not "43".
        return QString::number(std::trunc(seconds), 'f', 0);
    }
    // Three decimals, as many as the field accepts: 0.25 becomes "0.250" and is cut to "0.25",
    // while 1 becomes "1.000" and stops at "1.0".
    QString text = QString::number(seconds, 'f', 3);
    // Trailing zeros go, but one decimal stays: "1.0", "0.25".
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QStringLiteral(".0"))) {
        text.chop(1);
    }
    return text;
}

double ConsoleSettings::seconds(Setting setting) const {
    switch (setting) {
        case Setting::StartOffset:
            return start_offset;
        case Setting::PlayDuration:
            return play_duration;
        case Setting::RevealTime:
            return reveal_time;
        case Setting::FadeInTime:
            return fade_in_time;
        case Setting::FadeOutTime:
            return fade_out_time;
        default:
            return 0;
    }
}

// The setting must be one of TIME_SETTINGS; any other gives the array's size, which is no valid
// index into unreadable_.
std::size_t SettingsOwner::time_index(Setting setting) {
    return static_cast<std::size_t>(std::find(TIME_SETTINGS.begin(), TIME_SETTINGS.end(), setting) -
                                    TIME_SETTINGS.begin());
}

template <class T>
void SettingsOwner::set(T& field, T value, Setting setting) {
    if (field == value) {
        return;
    }
    // Stored before the signal, so that a slot reading value() sees the new setting.
    field = std::move(value);
    Q_EMIT changed(setting);
}

void SettingsOwner::set_time_text(Setting setting, const QString& text) {
    if (!is_time_setting(setting)) {
        return;
    }
    std::optional<Failure>& unreadable = unreadable_[time_index(setting)];
    const bool was_readable = !unreadable.has_value();
    const QString label = time_setting_label(setting);
    bool number_changed = false;
    // Generic because the times are int and the fades double. The comparison has to come before
    // the assignment, or no change would ever be seen.
    const auto take = [&](auto& field, auto reading) {
        if (reading) {
            unreadable.reset();
            number_changed = field != *reading;
            field = *reading;
        } else {
            unreadable = reading.failure();
        }
    };
    switch (setting) {
        case Setting::StartOffset:
            take(value_.start_offset, read_integer_setting(text, label));
            break;
        case Setting::PlayDuration:
            take(value_.play_duration, read_integer_setting(text, label));
            break;
        case Setting::RevealTime:
            take(value_.reveal_time, read_integer_setting(text, label));
            break;
        case Setting::FadeInTime:
            take(value_.fade_in_time, read_real_setting(text, label));
            break;
        case Setting::FadeOutTime:
            take(value_.fade_out_time, read_real_setting(text, label));
            break;
        default:
            return;
    }
    // From "42", clearing the field signals because readability flips, though the number stays 42.
    // A second unreadable text is silent, and typing "42" again signals once more.
    if (number_changed || was_readable != !unreadable.has_value()) {
        Q_EMIT changed(setting);
    }
}

bool SettingsOwner::restore_time_text(Setting setting, const QString& text) {
    if (check_time_text(setting, text) != TimeText::Complete) {
        return false;
    }
    set_time_text(setting, text);
    return true;
}

Result<int> SettingsOwner::read_whole(Setting setting) const {
    if (const auto& failure = unreadable_[time_index(setting)]) {
        return *failure;
    }
    // Exact, since the whole-second fields are ints that merely passed through a double.
    return static_cast<int>(value_.seconds(setting));
}

Result<double> SettingsOwner::read_real(Setting setting) const {
    if (const auto& failure = unreadable_[time_index(setting)]) {
        return *failure;
    }
    return value_.seconds(setting);
}

void SettingsOwner::set_auto_play(bool on) {
    set(value_.auto_play_active, on, Setting::AutoPlay);
}

void SettingsOwner::set_even_loudness(bool on) {
    set(value_.even_loudness, on, Setting::EvenLoudness);
}

bool SettingsOwner::set_print_layout(const QString& layout) {
    if (layout != QStringLiteral("1") && layout != QStringLiteral("2")) {
        return false;
    }
    set(value_.print_layout, layout, Setting::PrintLayout);
    // True also when the layout was already set, in which case no signal is sent.
    return true;
}

// Clamped before the comparison: with 16 already set, asking for 20 changes nothing and sends no
// signal.
void SettingsOwner::set_card_font_size(int points) {
    set(value_.card_font_size, std::clamp(points, CARD_FONT_MIN, CARD_FONT_MAX),
        Setting::CardFontSize);
}

void SettingsOwner::set_tv_font_size(int points) {
    set(value_.tv_font_size, std::clamp(points, TV_FONT_MIN, TV_FONT_MAX), Setting::TvFontSize);
}
