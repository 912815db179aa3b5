#pragma once

#include <QString>
#include <QStringList>

// The fonts that ship in the resource folder, in the order they are tried.
QStringList shipped_font_files();

// Registers the shipped fonts with Qt, where its font fallback finds them for the characters the
// system fonts lack (CJK among them); a family's own face stays its first choice. Call it before
// any text is laid out: Qt keeps a family's fallback list once it has made one. Safe to call more
// than once. Returns the families of the shipped fonts.
QStringList register_shipped_fonts(const QString& resource_dir);
