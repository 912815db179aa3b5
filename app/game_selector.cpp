/*
 * Sorts the user's input before QComboBox acts on it: an event handed to the base class works the
 * combo box as usual, while an ignored one goes on to the parent widget and leaves the current
 * entry as it was.
 */
#include "app/game_selector.h"

#include <QKeyEvent>
#include <QWheelEvent>

GameSelector::GameSelector(QWidget* parent) : QComboBox(parent) {}

void GameSelector::keyPressEvent(QKeyEvent* event) {
    const bool opens_list = event->key() == Qt::Key_Space || event->key() == Qt::Key_F4 ||
                            ((event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) &&
                             event->modifiers().testFlag(Qt::AltModifier));
    // Has to come before the tests below: Alt+Down shares its key code with the plain arrow, and
    // Space is printable, so both would be ignored there.
    if (opens_list) {
        QComboBox::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Left:
        case Qt::Key_Right:
            event->ignore();
            return;
        default:
            break;
    }
    // Type-ahead would jump to the game whose name starts with the letter.
    if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void GameSelector::wheelEvent(QWheelEvent* event) {
    event->ignore();
}
