#pragma once

#include <QImage>
#include <QString>

#include <optional>

// Loads a PNG or JPEG file and resizes it to exactly width x height with a Lanczos3 kernel (the
// aspect ratio is not kept). Returns nullopt on any failure: every caller leaves its picture out
// silently. Safe to call from any thread.
std::optional<QImage> load_scaled_lanczos(const QString& path, int width, int height);
