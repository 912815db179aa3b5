/*
 * Turns the program's messages and questions into Qt boxes, and the user's reaction into plain
 * values. The message and question calls block until their box is closed, and a cancelled prompt
 * gives nullopt. Progress works differently: start_progress() returns at once with an object that
 * owns a non-modal window, which the caller feeds through set_value() and polls through
 * cancelled().
 */
#include "app/qt_dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QRegularExpressionValidator>

#include <algorithm>

void QtDialogs::show_error(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

void QtDialogs::show_warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void QtDialogs::show_info(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

bool QtDialogs::ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                           DefaultAnswer default_answer) {
    // The button that Enter presses. Closing the box with Escape counts as No, whatever the
    // default is.
    const QMessageBox::StandardButton enter =
        default_answer == DefaultAnswer::Yes ? QMessageBox::Yes : QMessageBox::No;
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, enter) ==
           QMessageBox::Yes;
}

std::optional<QString> QtDialogs::ask_text(QWidget* parent, const QString& title,
                                           const QString& label, const QString& initial) {
    // Tells Cancel from OK on an empty field, which returns an empty string and not nullopt.
    bool ok = false;
    QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    if (!ok) {
        return std::nullopt;
    }
    return answer;
}

std::optional<long long> QtDialogs::ask_integer(QWidget* parent, const QString& title,
                                                const QString& label) {
    // A text field that takes a signed whole number; QInputDialog::getInt would clamp to int.
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::TextInput);
    if (auto* edit = dialog.findChild<QLineEdit*>()) {
        // Eighteen digits stay below the limit of long long (about 9.2 * 10^18), so the conversion
        // below cannot overflow. The edit is the validator's parent and deletes it.
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("\\s*[-+]?\\d{1,18}\\s*")), edit));
    }
    // The validator lets unfinished input such as a lone "-" stand while typing. If that is
    // accepted, the conversion fails and the same dialog opens again with the text still in it.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        bool ok = false;
        long long value = dialog.textValue().trimmed().toLongLong(&ok);
        if (ok) {
            return value;
        }
        QMessageBox::warning(&dialog, title, QStringLiteral("Please enter a whole number."));
    }
}

std::optional<QString> QtDialogs::choose_folder(QWidget* parent) {
    QString folder = QFileDialog::getExistingDirectory(parent);
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder;
}

namespace {

// The window is a member and also a child of `parent`, so this object must be destroyed before
// that widget is.
class QtProgress final : public Progress {
public:
    QtProgress(QWidget* parent, const QString& title, const QString& text, long long maximum,
               bool can_cancel)
        : maximum_(maximum),
          dialog_(text, can_cancel ? QStringLiteral("Cancel") : QString(), 0, kSteps, parent) {
        dialog_.setWindowTitle(title);
        dialog_.setWindowModality(Qt::NonModal);
        // Shows the window without first waiting to see whether the work takes long.
        dialog_.setMinimumDuration(0);
        // With these two left on, reaching the last step would reset and hide the window while the
        // caller still uses it.
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        dialog_.setValue(0);
    }
    // For 1250 of 5000 the bar stands at step 250 of 1000; a maximum of zero or less keeps it at
    // 0.
    void set_value(long long value) override {
        // QProgressDialog counts in int: scale so that any count fits.
        const int step = maximum_ > 0 ? static_cast<int>(static_cast<double>(value) /
                                                         static_cast<double>(maximum_) * kSteps)
                                      : 0;
        // Keeps just the label's first line, so the new count replaces the old one instead of
        // piling up under it.
        dialog_.setLabelText(dialog_.labelText().section(QLatin1Char('\n'), 0, 0) +
                             QStringLiteral("\n%1 of %2").arg(value).arg(maximum_));
        dialog_.setValue(std::min(step, kSteps));
    }
    // setValue() handles pending events only for a modal dialog, so the event loop has to run
    // between steps for a click on Cancel to show here.
    bool cancelled() const override { return dialog_.wasCanceled(); }

private:
    static constexpr int kSteps = 1000;
    long long maximum_;
    QProgressDialog dialog_;
};

}  // namespace

std::unique_ptr<Progress> QtDialogs::start_progress(QWidget* parent, const QString& title,
                                                    const QString& text, long long maximum,
                                                    bool can_cancel) {
    return std::make_unique<QtProgress>(parent, title, text, maximum, can_cancel);
}
