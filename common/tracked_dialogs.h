#pragma once

#include "common/dialogs.h"

#include <QStringList>

#include <functional>

// Passes every dialog on to another port and keeps track of those open. A modal dialog spins a
// nested event loop, so timers go on firing under it: what must wait for the host's answer asks
// here whether a question is open.
class TrackedDialogs final : public Dialogs {
public:
    explicit TrackedDialogs(Dialogs& inner) : inner_(inner) {}

    bool any_open() const { return !open_.isEmpty(); }
    bool is_open(const QString& title) const { return open_.contains(title); }
    // Runs when the last open dialog has closed, before its answer reaches the caller.
    std::function<void()> on_all_closed;

    void show_error(QWidget* parent, const QString& title, const QString& text) override {
        const Open open(*this, title);
        inner_.show_error(parent, title, text);
    }
    void show_warning(QWidget* parent, const QString& title, const QString& text) override {
        const Open open(*this, title);
        inner_.show_warning(parent, title, text);
    }
    void show_info(QWidget* parent, const QString& title, const QString& text) override {
        const Open open(*this, title);
        inner_.show_info(parent, title, text);
    }
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                    DefaultAnswer default_answer = DefaultAnswer::No) override {
        const Open open(*this, title);
        return inner_.ask_yes_no(parent, title, text, default_answer);
    }
    std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                    const QString& initial) override {
        const Open open(*this, title);
        return inner_.ask_text(parent, title, label, initial);
    }
    std::optional<long long> ask_integer(QWidget* parent, const QString& title,
                                         const QString& label) override {
        const Open open(*this, title);
        return inner_.ask_integer(parent, title, label);
    }
    std::optional<QString> choose_folder(QWidget* parent) override {
        const Open open(*this, QString());
        return inner_.choose_folder(parent);
    }
    // A progress window asks nothing: the work it shows runs on the background pool and the
    // console stays live beside it.
    std::unique_ptr<Progress> start_progress(QWidget* parent, const QString& title,
                                             const QString& text, long long maximum,
                                             bool can_cancel) override {
        return inner_.start_progress(parent, title, text, maximum, can_cancel);
    }

private:
    // One open dialog, from its opening until it returns.
    class Open {
    public:
        Open(TrackedDialogs& owner, const QString& title) : owner_(owner), title_(title) {
            owner_.open_.append(title_);
        }
        ~Open() {
            owner_.open_.removeOne(title_);
            if (owner_.open_.isEmpty() && owner_.on_all_closed) {
                owner_.on_all_closed();
            }
        }
        Open(const Open&) = delete;
        Open& operator=(const Open&) = delete;

    private:
        TrackedDialogs& owner_;
        const QString title_;
    };

    Dialogs& inner_;
    QStringList open_;
};
