#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>

class QPushButton;
class QWidget;

// Single keys that press console buttons during a show. A key acts when the window that gets it
// is one of the show's windows, no entry field takes it (a number field refuses letters and
// Space) and no dialog of the program is open; otherwise it goes where it would have gone.
// Watches the whole application, so that the table, the sliders and the combo box do not take
// the keys first. A click on a show window outside the field being edited takes the focus from
// it, so that the keys act again.
class KeyboardControl : public QObject {
public:
    // `is_show_window` says whether a top-level window is the console or the guest screen.
    KeyboardControl(QObject* parent, std::function<bool(const QWidget* window)> is_show_window);
    ~KeyboardControl() override;

    // `key` clicks `button`; the button's tooltip names its keys (`key_names`).
    void bind(int key, QPushButton* button);
    // `key` runs `action`, under the same rules, for what has no button of its own.
    void bind(int key, std::function<void()> action);
    static void name_keys(QPushButton* button, const QString& key_names);

    // Whether `widget` takes typed text (keys then type into it).
    static bool is_entry_field(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void leave_field_on_click(QObject* watched) const;

    std::function<bool(const QWidget*)> is_show_window_;
    struct Binding {
        QPointer<QPushButton> button;
        std::function<void()> action;
    };
    std::map<int, Binding> keys_;
};
