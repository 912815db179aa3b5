/*
 * Plays the person at the dialogs: each request is noted in a shared log, kept open for as long as
 * the test asks, then answered from the front of the queue for its kind. The public dialog methods
 * all pass through record first and look at their queue only afterwards. An empty queue adds a
 * test failure and gives a refusal, so the code under test can still run on to its end. Progress
 * dialogs take no queued answer; they report back into the same object.
 */
#include "tests/support/scripted_dialogs.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

// The order matters to the hooks: the dialog is already in the log when on_show runs, and on_close
// runs after both waits but before the caller takes its answer.
void ScriptedDialogs::record(const QString& kind, QWidget* parent, const QString& title,
                             const QString& text, const QString& initial) {
    // Kept as a local copy because a nested event loop can bring up another dialog, and growing
    // the log may move its elements before on_close needs this one.
    ShownDialog d{kind, title, text, initial};
    last_parent = parent;
    shown.push_back(d);
    if (on_show) {
        on_show(d);
    }
    // A progress dialog must not wait here: its caller does the work only after start_progress has
    // returned.
    if (open_for_ms > 0 && kind != QStringLiteral("progress")) {
        // A modal box runs a nested event loop until the person answers.
        QEventLoop loop;
        QTimer::singleShot(open_for_ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (open_until && kind != QStringLiteral("progress")) {
        QDeadlineTimer deadline(10000);
        while (!open_until()) {
            // Giving up after 10 s records a failure and goes on to the answer, so a condition
            // that never holds cannot hang the run.
            if (deadline.hasExpired()) {
                ADD_FAILURE() << "the dialog \"" << title.toStdString()
                              << "\" was left open for 10 s and the awaited moment never came";
                break;
            }
            // Each turn runs the event loop for about 5 ms, then the condition is checked again.
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    if (on_close) {
        on_close(d);
    }
}

void ScriptedDialogs::show_error(QWidget* parent, const QString& title, const QString& text) {
    record(QStringLiteral("error"), parent, title, text);
}

void ScriptedDialogs::show_warning(QWidget* parent, const QString& title, const QString& text) {
    record(QStringLiteral("warning"), parent, title, text);
}

void ScriptedDialogs::show_info(QWidget* parent, const QString& title, const QString& text) {
    record(QStringLiteral("info"), parent, title, text);
}

bool ScriptedDialogs::ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                                 DefaultAnswer default_answer) {
    const bool default_yes = default_answer == DefaultAnswer::Yes;
    // Recording comes before the queue is read, so on_show, on_close or work run by the event loop
    // can still add the answer to this very question.
    record(QStringLiteral("yes_no"), parent, title, text,
           default_yes ? QStringLiteral("Yes") : QStringLiteral("No"));
    if (yes_no_answers.empty()) {
        ADD_FAILURE() << "unscripted question: " << title.toStdString() << " / "
                      << text.toStdString();
        return false;
    }
    // An empty optional in the queue is a scripted press of Enter and takes the question's
    // default; an empty queue is a failure.
    const std::optional<bool> answer = yes_no_answers.front();
    yes_no_answers.pop_front();
    return answer.value_or(default_yes);
}

std::optional<QString> ScriptedDialogs::ask_text(QWidget* parent, const QString& title,
                                                 const QString& label, const QString& initial) {
    record(QStringLiteral("text"), parent, title, label, initial);
    if (text_answers.empty()) {
        ADD_FAILURE() << "unscripted text prompt: " << title.toStdString();
        return std::nullopt;
    }
    // A queued nullopt is a scripted cancel and returns without a failure, unlike an empty queue,
    // which returns the same value but fails the test.
    std::optional<QString> answer;
    answer.swap(text_answers.front());
    text_answers.pop_front();
    return answer;
}

std::optional<long long> ScriptedDialogs::ask_integer(QWidget* parent, const QString& title,
                                                      const QString& label) {
    record(QStringLiteral("integer"), parent, title, label);
    if (integer_answers.empty()) {
        ADD_FAILURE() << "unscripted integer prompt: " << title.toStdString();
        return std::nullopt;
    }
    auto answer = integer_answers.front();
    integer_answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::choose_folder(QWidget* parent) {
    record(QStringLiteral("folder"), parent, QString(), QString());
    if (folder_answers.empty()) {
        ADD_FAILURE() << "unscripted folder chooser";
        return std::nullopt;
    }
    std::optional<QString> answer;
    answer.swap(folder_answers.front());
    folder_answers.pop_front();
    return answer;
}

namespace {

class ScriptedProgress final : public Progress {
public:
    // Holds a reference to the dialogs object, which must therefore outlive the progress it hands
    // out.
    explicit ScriptedProgress(ScriptedDialogs& owner) : owner_(owner) {}
    void set_value(long long value) override {
        owner_.progress_values.push_back(value);
        // Cancelling latches: with the limit at 3, the values 1 and 2 leave it unset, 3 sets it,
        // and a lower value later does not clear it.
        if (owner_.cancel_progress_at && value >= *owner_.cancel_progress_at) {
            cancelled_ = true;
        }
    }
    bool cancelled() const override { return cancelled_; }

private:
    ScriptedDialogs& owner_;
    bool cancelled_ = false;
};

}  // namespace

std::unique_ptr<Progress> ScriptedDialogs::start_progress(QWidget* parent, const QString& title,
                                                          const QString& text, long long maximum,
                                                          bool) {
    // The maximum is logged as text in the field that holds the prefilled text of a prompt, so a
    // test reads it from there.
    record(QStringLiteral("progress"), parent, title, text, QString::number(maximum));
    return std::make_unique<ScriptedProgress>(*this);
}

std::vector<ShownDialog> ScriptedDialogs::of_kind(const QString& kind) const {
    std::vector<ShownDialog> out;
    for (const auto& d : shown) {
        if (d.kind == kind) {
            out.push_back(d);
        }
    }
    return out;
}

// Both strings must match exactly, and the kind of dialog is not compared.
bool ScriptedDialogs::saw(const QString& title, const QString& text) const {
    for (const auto& d : shown) {
        if (d.title == title && d.text == text) {
            return true;
        }
    }
    return false;
}
