#include "app/talvix_bingo_app.h"

#include <QComboBox>
#include <QSettings>

namespace {

const QString KEY_GAME = QStringLiteral("console/last_game");
const QString KEY_GUEST_GEOMETRY = QStringLiteral("guest/geometry");
const QString KEY_GUEST_FULL_SCREEN = QStringLiteral("guest/full_screen");
const QString KEY_GUEST_SCREEN = QStringLiteral("guest/screen");

QString setting_key(Setting setting) {
    switch (setting) {
        case Setting::StartOffset:
            return QStringLiteral("console/start");
        case Setting::PlayDuration:
            return QStringLiteral("console/play");
        case Setting::RevealTime:
            return QStringLiteral("console/reveal");
        case Setting::FadeInTime:
            return QStringLiteral("console/fade_in");
        case Setting::FadeOutTime:
            return QStringLiteral("console/fade_out");
        case Setting::AutoPlay:
            return QStringLiteral("console/auto_play");
        case Setting::EvenLoudness:
            return QStringLiteral("console/even_loudness");
        case Setting::PrintLayout:
            return QStringLiteral("console/layout");
        case Setting::CardFontSize:
            return QStringLiteral("console/card_font_size");
        case Setting::TvFontSize:
            return QStringLiteral("console/tv_font_size");
    }
    return {};
}

// Puts one remembered setting into the value. A time its field would refuse (kept by an older
// version, or edited by hand) and a value out of its kind are left out.
void restore_setting(const QSettings& stored, SettingsOwner& owner, Setting setting) {
    const QVariant value = stored.value(setting_key(setting));
    if (!value.isValid()) {
        return;
    }
    if (is_time_setting(setting)) {
        owner.restore_time_text(setting, value.toString());
        return;
    }
    bool ok = false;
    switch (setting) {
        case Setting::AutoPlay:
            owner.set_auto_play(value.toBool());
            break;
        case Setting::EvenLoudness:
            owner.set_even_loudness(value.toBool());
            break;
        case Setting::PrintLayout:
            owner.set_print_layout(value.toString());
            break;
        case Setting::CardFontSize:
            if (const int points = value.toInt(&ok); ok) {
                owner.set_card_font_size(points);
            }
            break;
        case Setting::TvFontSize:
            if (const int points = value.toInt(&ok); ok) {
                owner.set_tv_font_size(points);
            }
            break;
        default:
            break;
    }
}

// Keeps one setting as the value holds it; a time whose text is not a number keeps its last one.
void remember_setting(QSettings& stored, const SettingsOwner& owner, Setting setting) {
    const ConsoleSettings& value = owner.value();
    const QString key = setting_key(setting);
    switch (setting) {
        case Setting::AutoPlay:
            stored.setValue(key, value.auto_play_active);
            break;
        case Setting::EvenLoudness:
            stored.setValue(key, value.even_loudness);
            break;
        case Setting::PrintLayout:
            stored.setValue(key, value.print_layout);
            break;
        case Setting::CardFontSize:
            stored.setValue(key, value.card_font_size);
            break;
        case Setting::TvFontSize:
            stored.setValue(key, value.tv_font_size);
            break;
        default:
            if (owner.readable(setting)) {
                stored.setValue(key, time_text(setting, value.seconds(setting)));
            }
            break;
    }
}

constexpr Setting REMEMBERED[] = {
    Setting::StartOffset,  Setting::PlayDuration, Setting::RevealTime,   Setting::FadeInTime,
    Setting::FadeOutTime,  Setting::AutoPlay,     Setting::EvenLoudness, Setting::PrintLayout,
    Setting::CardFontSize, Setting::TvFontSize};

}  // namespace

void TalvixBingoApp::restore_settings() {
    QSettings& s = *settings;
    // The console shows the value, so the fields follow it.
    for (const Setting setting : REMEMBERED) {
        restore_setting(s, console_settings_, setting);
    }

    // Where the guest screen was last: its opening goes by it as by a place from this run.
    if (s.contains(KEY_GUEST_SCREEN)) {
        guest_last_place = GuestLastPlace{s.value(KEY_GUEST_SCREEN).toString(),
                                          s.value(KEY_GUEST_FULL_SCREEN).toBool()};
        guest_last_geometry = s.value(KEY_GUEST_GEOMETRY).toRect();
    }

    const QString game = s.value(KEY_GAME).toString();
    const int at = game.isEmpty() ? -1 : view_.game_selector->findText(game, Qt::MatchExactly);
    if (at >= 0) {
        view_.game_selector->setCurrentIndex(at);
        on_game_selected();
    }
}

void TalvixBingoApp::remember_settings() {
    // From now on only what changes is written, so a setting the host never touched keeps
    // following the program's default.
    connect(&console_settings_, &SettingsOwner::changed, this,
            [this](Setting setting) { remember_setting(*settings, console_settings_, setting); });
    // The selector names the game chosen: every way a game becomes the chosen one moves it, and
    // a game refused at "Change Game" moves it back (a list refresh moves nothing).
    connect(view_.game_selector, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) {
            settings->setValue(KEY_GAME, view_.game_selector->itemText(index));
        } else {
            settings->remove(KEY_GAME);
        }
    });
}

void TalvixBingoApp::forget_settings() {
    settings->clear();
    settings->sync();
}

void TalvixBingoApp::remember_guest_placement() {
    if (!guest_last_place) {
        return;
    }
    settings->setValue(KEY_GUEST_SCREEN, guest_last_place->screen_name);
    settings->setValue(KEY_GUEST_FULL_SCREEN, guest_last_place->full_screen);
    settings->setValue(KEY_GUEST_GEOMETRY, guest_last_geometry);
}
