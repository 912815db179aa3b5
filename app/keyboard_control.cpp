#include "app/keyboard_control.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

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
    keys_[key] = button;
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

bool KeyboardControl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
        return false;
    }
    auto* key_event = static_cast<QKeyEvent*>(event);
    // Arrow keys carry the keypad flag on some systems.
    if ((key_event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    const auto found = keys_.find(key_event->key());
    if (found == keys_.end() || !found->second) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || !is_show_window_(widget->window())) {
        return false;
    }
    // A key an entry field passes on to its parents is still typed into the field.
    if (is_entry_field(widget) || is_entry_field(QApplication::focusWidget())) {
        return false;
    }
    if (QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr) {
        return false;
    }
    // The release is taken as well, so a focused button never clicks itself on it.
    if (event->type() == QEvent::KeyPress && !key_event->isAutoRepeat()) {
        found->second->click();
    }
    return true;
}
