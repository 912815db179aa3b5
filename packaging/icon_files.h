#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Icon files made from the (square) logo, every size scaled from it with the image loader's
// Lanczos kernel and stored as PNG. Each returns nullopt when the logo cannot be read.

// The logo at size x size, as a PNG file.
std::optional<QByteArray> icon_png(const QString& logo_path, int size);

// A Windows .ico holding the logo at 16, 24, 32, 48, 64, 128 and 256 px.
std::optional<QByteArray> ico_file(const QString& logo_path);

// A macOS .icns holding the logo at 16 to 512 px, at single and double density.
std::optional<QByteArray> icns_file(const QString& logo_path);
