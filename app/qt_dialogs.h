/*
 * Implements the Dialogs interface with Qt boxes. The class adds no data of its own: each call
 * builds its box afresh, and all but start_progress() return once the user has closed it.
 */
#pragma once

#include "common/dialogs.h"

// The real dialogs, modal, built from Qt's standard boxes.
class QtDialogs final : public Dialogs {
public:
    void show_error(QWidget* parent, const QString& title, const QString& text) override;
    void show_warning(QWidget* parent, const QString& title, const QString& text) override;
    void show_info(QWidget* parent, const QString& title, const QString& text) override;
    // A default argument follows the static type, so a call through Dialogs uses the one declared
    // there.
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                    DefaultAnswer default_answer = DefaultAnswer::No) override;
    std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                    const QString& initial) override;
    std::optional<long long> ask_integer(QWidget* parent, const QString& title,
                                         const QString& label) override;
    std::optional<QString> choose_folder(QWidget* parent) override;
    // The progress window lives as long as the returned object.
    std::unique_ptr<Progress> start_progress(QWidget* parent, const QString& title,
                                             const QString& text, long long maximum,
                                             bool can_cancel) override;
};
