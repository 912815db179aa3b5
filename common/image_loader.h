#pragma once

#include <QImage>
#include <QString>

#include <optional>

// Loads a PNG or JPEG file and resizes it to exactly width x height with a Lanczos3 kernel (the
// aspect ratio is not kept). Returns nullopt on any failure, the image loader being unusable
// included: every caller leaves its picture out silently.
std::optional<QImage> load_scaled_lanczos(const QString& path, int width, int height);

// Whether the image loader could be started at all.
bool image_loader_usable();
