#pragma once

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Scaled pictures by file and size, so the static layer need not load and resample the logo
// and the QR image at every frame. The file is looked at each time (a cheap status read): a file
// that has gone drops out, a file that has changed is loaded again, and a file that cannot be
// read is not retried until it changes.
class GuestImageCache {
public:
    using Loader = std::function<std::optional<QImage>(const QString& path, int width, int height)>;

    // Defaults to Lanczos resampling through the image loader.
    explicit GuestImageCache(Loader loader = {});

    // `path` scaled to exactly `size`; nullopt when the file is missing or unreadable.
    std::optional<QImage> scaled(const QString& path, QSize size);

    // How often the loader ran.
    int loads() const { return loads_; }

private:
    struct Entry {
        QString path;
        QSize size;
        QDateTime modified;
        qint64 bytes = 0;
        std::optional<QImage> image;
    };
    Loader loader_;
    std::vector<Entry> entries_;
    int loads_ = 0;
};
