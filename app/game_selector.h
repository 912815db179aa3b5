#pragma once

#include <QComboBox>

// The game selector: a game is chosen only by picking it from the open list, with the mouse or
// with Enter. While the list is closed, the keys and the wheel that would step a plain combo box
// to another entry (and end the round with it) do nothing; Space, F4 and Alt+Down still open it.
class GameSelector final : public QComboBox {
public:
    explicit GameSelector(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};
