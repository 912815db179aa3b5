#include "app/keyboard_control.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QValidator>

namespace {

// Whether the number field `widget` refuses what `event` would type: the key then does nothing
// there. Keys that type nothing (the arrows, Backspace) are always the field's.
bool refuses_key(const QWidget* widget, const QKeyEvent* event) {
    const auto* line = qobject_cast<const QLineEdit*>(widget);
    if (line == nullptr || line->validator() == nullptr) {
        return false;
    }
    const QString typed = event->text();
    if (typed.isEmpty() || !typed.at(0).isPrint()) {
        return false;
    }
    QString text = line->text();
    int at = line->cursorPosition();
    if (line->hasSelectedText()) {
        at = line->selectionStart();
        text.remove(at, line->selectedText().size());
    }
    text.insert(at, typed);
    at += static_cast<int>(typed.size());
    return line->validator()->validate(text, at) == QValidator::Invalid;
}

}  // namespace

KeyboardControl::KeyboardControl(QObject* parent,
                                 std::function<bool(const QWidget* window)> is_show_window)
    : QObject(parent), is_show_window_(std::move(is_show_window)) {
    qApp->installEventFilter(this);
}

KeyboardControl::~KeyboardControl() {
    if (qApp != nullptr) {
        qApp->removeEventFilter(this);
    }
}

void KeyboardControl::bind(int key, QPushButton* button) {
    keys_[key] = Binding{button, {}};
}

void KeyboardControl::bind(int key, std::function<void()> action) {
    keys_[key] = Binding{nullptr, std::move(action)};
}

void KeyboardControl::name_keys(QPushButton* button, const QString& key_names) {
    button->setToolTip(QStringLiteral("Shortcut: %1").arg(key_names));
}

bool KeyboardControl::is_entry_field(const QWidget* widget) {
    if (widget == nullptr) {
        return false;
    }
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        return !line->isReadOnly();
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) {
        return !text->isReadOnly();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return !plain->isReadOnly();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        return combo->isEditable();
    }
    return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

void KeyboardControl::leave_field_on_click(QObject* watched) const {
    auto* clicked = qobject_cast<QWidget*>(watched);
    QWidget* field = QApplication::focusWidget();
    if (clicked == nullptr || !is_entry_field(field) || clicked->window() != field->window() ||
        !is_show_window_(clicked->window())) {
        return;
    }
    // A click into the field keeps it; a widget that takes the focus has it by now.
    if (clicked == field || field->isAncestorOf(clicked)) {
        return;
    }
    field->clearFocus();
}

bool KeyboardControl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        leave_field_on_click(watched);
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
        return false;
    }
    auto* key_event = static_cast<QKeyEvent*>(event);
    // Arrow keys carry the keypad flag on some systems.
    if ((key_event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    const auto found = keys_.find(key_event->key());
    if (found == keys_.end() || (!found->second.button && !found->second.action)) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || !is_show_window_(widget->window())) {
        return false;
    }
    // A key an entry field passes on to its parents is still typed into the field; one that a
    // number field refuses would be lost there, so it acts.
    QWidget* field = is_entry_field(widget) ? widget : QApplication::focusWidget();
    if (is_entry_field(field) && !refuses_key(field, key_event)) {
        return false;
    }
    if (QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr) {
        return false;
    }
    // The release is taken as well, so a focused button never clicks itself on it.
    if (event->type() == QEvent::KeyPress && !key_event->isAutoRepeat()) {
        // The edit ends first: a field left without a number has its last one back before the
        // button reads it (also when the window is not active and so gets no focus events).
        if (auto* line = qobject_cast<QLineEdit*>(field);
            line != nullptr && line->validator() != nullptr && !line->hasAcceptableInput()) {
            QString text = line->text();
            line->validator()->fixup(text);
            line->setText(text);
        }
        if (is_entry_field(field)) {
            field->clearFocus();
        }
        if (found->second.button) {
            found->second.button->click();
        } else {
            found->second.action();
        }
    }
    return true;
}
