#pragma once

#include "common/dialogs.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <vector>

// What a dialog is, so that code waiting on the host can tell one question from another without
// reading its title.
enum class DialogKind {
    Message,       // an error, a warning or a piece of information
    Question,      // a yes/no question
    StopQuestion,  // the question whether to stop the game and reset the session
    Prompt,        // a text or number to type
    FolderChoice,  // a folder to choose
};

// Passes every dialog on to another port and keeps track of those open. A modal dialog spins a
// nested event loop, so timers go on firing under it: what must wait for the host's answer asks
// here whether a question is open.
class TrackedDialogs final : public Dialogs {
public:
    explicit TrackedDialogs(Dialogs& inner) : inner_(inner) {}

    bool any_open() const { return !open_.empty(); }
    bool is_open(DialogKind kind) const {
        return std::find(open_.begin(), open_.end(), kind) != open_.end();
    }
    // Runs when the last open dialog has closed, before its answer reaches the caller.
    std::function<void()> on_all_closed;

    void show_error(QWidget* parent, const QString& title, const QString& text) override {
        const Open open(*this, DialogKind::Message);
        inner_.show_error(parent, title, text);
    }
    void show_warning(QWidget* parent, const QString& title, const QString& text) override {
        const Open open(*this, DialogKind::Message);
        inner_.show_warning(parent, title, text);
    }
    void show_info(QWidget* parent, const QString& title, const QString& text) override {
        const Open open(*this, DialogKind::Message);
        inner_.show_info(parent, title, text);
    }
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                    DefaultAnswer default_answer = DefaultAnswer::No) override {
        return ask_yes_no(DialogKind::Question, parent, title, text, default_answer);
    }
    // A yes/no question of a kind of its own.
    bool ask_yes_no(DialogKind kind, QWidget* parent, const QString& title, const QString& text,
                    DefaultAnswer default_answer = DefaultAnswer::No) {
        const Open open(*this, kind);
        return inner_.ask_yes_no(parent, title, text, default_answer);
    }
    std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                    const QString& initial) override {
        const Open open(*this, DialogKind::Prompt);
        return inner_.ask_text(parent, title, label, initial);
    }
    std::optional<long long> ask_integer(QWidget* parent, const QString& title,
                                         const QString& label) override {
        const Open open(*this, DialogKind::Prompt);
        return inner_.ask_integer(parent, title, label);
    }
    std::optional<QString> choose_folder(QWidget* parent) override {
        const Open open(*this, DialogKind::FolderChoice);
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
        Open(TrackedDialogs& owner, DialogKind kind) : owner_(owner) {
            owner_.open_.push_back(kind);
        }
        ~Open() {
            // Dialogs close innermost first: the last one opened goes.
            owner_.open_.pop_back();
            if (owner_.open_.empty() && owner_.on_all_closed) {
                owner_.on_all_closed();
            }
        }
        Open(const Open&) = delete;
        Open& operator=(const Open&) = delete;

    private:
        TrackedDialogs& owner_;
    };

    Dialogs& inner_;
    std::vector<DialogKind> open_;
};
