#pragma once

#include <QString>

#include <memory>
#include <optional>

class QWidget;

// A progress window for work running in the background; it is told the count as the work goes.
// `cancelled` is true once the host pressed Cancel.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void set_value(long long value) = 0;
    virtual bool cancelled() const = 0;
};

// The button of a yes/no question that Enter presses.
enum class DefaultAnswer { No, Yes };

// Every message box, question, prompt and folder chooser of the program goes through this port,
// so that tests can answer them from a script. `parent` is the window that owns the dialog.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    virtual void show_error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_info(QWidget* parent, const QString& title, const QString& text) = 0;
    // Yes/no question; true for Yes. No is the default unless the question says otherwise: most
    // questions guard a step that cannot be undone.
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                            DefaultAnswer default_answer = DefaultAnswer::No) = 0;
    // Text prompt; nullopt when cancelled. An empty answer is returned as an empty string.
    virtual std::optional<QString> ask_text(QWidget* parent, const QString& title,
                                            const QString& label, const QString& initial) = 0;
    // Integer prompt without bounds; nullopt when cancelled.
    virtual std::optional<long long> ask_integer(QWidget* parent, const QString& title,
                                                 const QString& label) = 0;
    // Folder chooser; nullopt when cancelled.
    virtual std::optional<QString> choose_folder(QWidget* parent) = 0;
    // Shows a progress window counting to `maximum`, beside the console (not modal: the show goes
    // on); it closes when the object goes.
    virtual std::unique_ptr<Progress> start_progress(QWidget* parent, const QString& title,
                                                     const QString& text, long long maximum,
                                                     bool can_cancel) = 0;
};
