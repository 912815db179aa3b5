#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The winner check's window: a card number field, VERIFY CARD and CLEAR TV GRID, the pattern, and
// the ways back to the round. It holds no state of the round; what its buttons ask for goes out
// as signals.
//
// It binds no keys: Return in the card field must not verify (a half-typed number read out in a
// noisy room), and Escape must not close it behind the host's back. Only the buttons and the
// window's close box act.
class VerificationDialog final : public QDialog {
    Q_OBJECT

public:
    // Makes one of the program's flat buttons: parent, text, action, background colour.
    using MakeButton = std::function<QPushButton*(QWidget*, const QString&,
                                                  const std::function<void()>&, const QString&)>;

    VerificationDialog(QWidget* parent, const QString& pattern, const MakeButton& make_button);

    QLineEdit* card_entry() const { return card_entry_; }
    // Below the card field: the song at which the card met the pattern, or how far it is.
    QLabel* call_line() const { return call_line_; }
    QLabel* pattern_line() const { return pattern_line_; }
    QPushButton* verify_button() const { return verify_; }
    QPushButton* clear_grid_button() const { return clear_grid_; }
    QPushButton* single_button() const { return single_; }
    QPushButton* double_button() const { return double_; }
    QPushButton* blackout_button() const { return blackout_; }
    QPushButton* continue_button() const { return continue_; }

Q_SIGNALS:
    void verify_requested();
    void clear_grid_requested();
    // `next_pattern` empty: the round goes on with the pattern it has.
    void continue_requested(const QString& next_pattern);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build_card_field(QVBoxLayout* column);
    void build_actions(QVBoxLayout* column, const MakeButton& make_button);
    void build_ways_back(QVBoxLayout* column, const QString& pattern,
                         const MakeButton& make_button);

    QLineEdit* card_entry_ = nullptr;
    QLabel* call_line_ = nullptr;
    QLabel* pattern_line_ = nullptr;
    QPushButton* verify_ = nullptr;
    QPushButton* clear_grid_ = nullptr;
    QPushButton* single_ = nullptr;
    QPushButton* double_ = nullptr;
    QPushButton* blackout_ = nullptr;
    QPushButton* continue_ = nullptr;
};
