#pragma once

#include "common/dialogs.h"
#include "tests/support/fixture.h"

#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

// What a test saw of one dialog.
struct ShownDialog {
    QString kind;  // "error", "warning", "info", "yes_no", "text", "integer", "folder"
    QString title;
    QString text;
    QString initial;  // the prefilled text of a text prompt; a question's default: "Yes" or "No"
};

// The person at the dialogs, answering from queues. A dialog with no scripted answer fails the
// test and is answered No / cancelled.
class ScriptedDialogs final : public Dialogs {
public:
    // Answers to yes/no questions: true for Yes, false for No, PRESS_ENTER for the question's
    // default button.
    std::deque<std::optional<bool>> yes_no_answers;
    static constexpr std::nullopt_t PRESS_ENTER = std::nullopt;
    std::deque<std::optional<QString>> text_answers;
    std::deque<std::optional<long long>> integer_answers;
    std::deque<std::optional<QString>> folder_answers;

    std::vector<ShownDialog> shown;
    // Called as each dialog is shown, before it is answered.
    std::function<void(const ShownDialog&)> on_show;
    // How long each dialog stays open, in milliseconds: the event loop turns meanwhile, as under
    // a real modal box, so timers and posted work run behind it. 0: answered at once.
    int open_for_ms = 0;
    // Or: each dialog stays open, the event loop turning, until this holds (at most 10 s).
    std::function<bool()> open_until;
    // Called as each dialog closes, after it was open, before its answer is returned.
    std::function<void(const ShownDialog&)> on_close;

    void show_error(QWidget* parent, const QString& title, const QString& text) override;
    void show_warning(QWidget* parent, const QString& title, const QString& text) override;
    void show_info(QWidget* parent, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                    DefaultAnswer default_answer = DefaultAnswer::No) override;
    std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                    const QString& initial) override;
    std::optional<long long> ask_integer(QWidget* parent, const QString& title,
                                         const QString& label) override;
    std::optional<QString> choose_folder(QWidget* parent) override;
    std::unique_ptr<Progress> start_progress(QWidget* parent, const QString& title,
                                             const QString& text, long long maximum,
                                             bool can_cancel) override;

    // Progress dialogs: every value reported, and the value at which the person presses Cancel
    // (never when unset).
    std::vector<long long> progress_values;
    std::optional<long long> cancel_progress_at;

    // Dialogs of one kind, in order.
    std::vector<ShownDialog> of_kind(const QString& kind) const;
    bool saw(const QString& title, const QString& text) const;
    // The parent passed with the last dialog.
    QWidget* last_parent = nullptr;

private:
    void record(const QString& kind, QWidget* parent, const QString& title, const QString& text,
                const QString& initial = {});
};
