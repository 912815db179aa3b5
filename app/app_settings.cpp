#include "app/talvix_bingo_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QValidator>
#include <QWidget>

namespace {

const QString KEY_START = QStringLiteral("console/start");
const QString KEY_PLAY = QStringLiteral("console/play");
const QString KEY_REVEAL = QStringLiteral("console/reveal");
const QString KEY_FADE_IN = QStringLiteral("console/fade_in");
const QString KEY_FADE_OUT = QStringLiteral("console/fade_out");
const QString KEY_AUTO_PLAY = QStringLiteral("console/auto_play");
const QString KEY_EVEN_LOUDNESS = QStringLiteral("console/even_loudness");
const QString KEY_LAYOUT = QStringLiteral("console/layout");
const QString KEY_CARD_FONT = QStringLiteral("console/card_font_size");
const QString KEY_TV_FONT = QStringLiteral("console/tv_font_size");
const QString KEY_GAME = QStringLiteral("console/last_game");
const QString KEY_GUEST_GEOMETRY = QStringLiteral("guest/geometry");
const QString KEY_GUEST_FULL_SCREEN = QStringLiteral("guest/full_screen");
const QString KEY_GUEST_SCREEN = QStringLiteral("guest/screen");

// A remembered time that the field would refuse (kept by an older version, or edited by hand)
// leaves the field as it is.
void restore_text(QSettings& settings, const QString& key, QLineEdit* entry) {
    const QVariant value = settings.value(key);
    if (!value.isValid()) {
        return;
    }
    QString text = value.toString();
    int pos = 0;
    if (entry->validator() != nullptr &&
        entry->validator()->validate(text, pos) != QValidator::Acceptable) {
        return;
    }
    entry->setText(text);
}

void restore_number(QSettings& settings, const QString& key, QSlider* slider) {
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    if (ok) {
        // The slider keeps the value within its range.
        slider->setValue(value);
    }
}

}  // namespace

void TalvixBingoApp::restore_settings() {
    QSettings& s = *settings;
    restore_text(s, KEY_START, view_.ent_start_offset);
    restore_text(s, KEY_PLAY, view_.ent_play_duration);
    restore_text(s, KEY_REVEAL, view_.ent_reveal_time);
    restore_text(s, KEY_FADE_IN, view_.ent_fade_in_time);
    restore_text(s, KEY_FADE_OUT, view_.ent_fade_out_time);
    if (const QVariant on = s.value(KEY_AUTO_PLAY); on.isValid()) {
        view_.chk_auto_play->setChecked(on.toBool());
    }
    if (const QVariant on = s.value(KEY_EVEN_LOUDNESS); on.isValid()) {
        view_.chk_even_loudness->setChecked(on.toBool());
    }
    // The controls' own signals carry the values into the app state.
    const QString layout = s.value(KEY_LAYOUT).toString();
    if (layout == QStringLiteral("1")) {
        view_.radio_layout_1->setChecked(true);
    } else if (layout == QStringLiteral("2")) {
        view_.radio_layout_2->setChecked(true);
    }
    restore_number(s, KEY_CARD_FONT, view_.slider_card_font);
    restore_number(s, KEY_TV_FONT, view_.slider_tv_font);

    // Where the guest screen was last: its opening goes by it as by a place from this run.
    if (s.contains(KEY_GUEST_SCREEN)) {
        guest_last_place = GuestLastPlace{s.value(KEY_GUEST_SCREEN).toString(),
                                          s.value(KEY_GUEST_FULL_SCREEN).toBool()};
        guest_last_geometry = s.value(KEY_GUEST_GEOMETRY).toRect();
    }

    const QString game = s.value(KEY_GAME).toString();
    const int at = game.isEmpty() ? -1 : game_selector->findText(game, Qt::MatchExactly);
    if (at >= 0) {
        game_selector->setCurrentIndex(at);
        on_game_selected();
    }
}

void TalvixBingoApp::remember_settings() {
    const auto remember_text = [this](QLineEdit* entry, const QString& key) {
        connect(entry, &QLineEdit::textChanged, this,
                [this, key](const QString& text) { settings->setValue(key, text); });
    };
    remember_text(view_.ent_start_offset, KEY_START);
    remember_text(view_.ent_play_duration, KEY_PLAY);
    remember_text(view_.ent_reveal_time, KEY_REVEAL);
    remember_text(view_.ent_fade_in_time, KEY_FADE_IN);
    remember_text(view_.ent_fade_out_time, KEY_FADE_OUT);
    connect(view_.chk_auto_play, &QCheckBox::toggled, this,
            [this](bool on) { settings->setValue(KEY_AUTO_PLAY, on); });
    connect(view_.chk_even_loudness, &QCheckBox::toggled, this,
            [this](bool on) { settings->setValue(KEY_EVEN_LOUDNESS, on); });
    connect(view_.radio_layout_1, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            settings->setValue(KEY_LAYOUT, QStringLiteral("1"));
        }
    });
    connect(view_.radio_layout_2, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            settings->setValue(KEY_LAYOUT, QStringLiteral("2"));
        }
    });
    connect(view_.slider_card_font, &QSlider::valueChanged, this,
            [this](int value) { settings->setValue(KEY_CARD_FONT, value); });
    connect(view_.slider_tv_font, &QSlider::valueChanged, this,
            [this](int value) { settings->setValue(KEY_TV_FONT, value); });
    // The selector names the game chosen: every way a game becomes the chosen one moves it, and
    // a game refused at "Change Game" moves it back (a list refresh moves nothing).
    connect(game_selector, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) {
            settings->setValue(KEY_GAME, game_selector->itemText(index));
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
