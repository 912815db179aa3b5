#pragma once

#include <QString>
#include <QStringList>

// The fonts that ship in the resource folder, in the order they are tried.
QStringList shipped_font_files();

// Registers the shipped fonts with Qt as fallbacks of the families the console and the guest
// screen ask for, so that titles in scripts the system fonts lack (CJK among them) still show.
// What the system gives for a family today stays its first choice. Safe to call more than once.
// Returns the families of the shipped fonts.
QStringList register_shipped_fonts(const QString& resource_dir);
