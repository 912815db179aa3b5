/*
 * Returns scaled pictures from a small list keyed by path and size, calling the loader again when
 * the file's modification time or length has changed.
 */
#include "guest/image_cache.h"

#include "common/image_loader.h"

#include <QFileInfo>

#include <algorithm>

namespace {
// A handful of pictures at a handful of sizes; beyond that the oldest go.
constexpr size_t MAX_ENTRIES = 16;
}  // namespace

GuestImageCache::GuestImageCache(Loader loader) : loader_(std::move(loader)) {
    if (!loader_) {
        loader_ = [](const QString& path, int width, int height) {
            return load_scaled_lanczos(path, width, height);
        };
    }
}

std::optional<QImage> GuestImageCache::scaled(const QString& path, QSize size) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) {
        return std::nullopt;
    }
    const QDateTime modified = info.lastModified();
    const qint64 bytes = info.size();
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.path == path && e.size == size; });
    if (it != entries_.end() && it->modified == modified && it->bytes == bytes) {
        return it->image;
    }
    ++loads_;
    std::optional<QImage> image = loader_(path, size.width(), size.height());
    // A reloaded picture loses its old entry and joins the end of the list. The list is therefore
    // in load order, and a hit does not move an entry.
    if (it != entries_.end()) {
        entries_.erase(it);
    }
    // The front was loaded longest ago, so it goes when a 17th picture arrives.
    if (entries_.size() >= MAX_ENTRIES) {
        entries_.erase(entries_.begin());
    }
    entries_.push_back(Entry{path, size, modified, bytes, image});
    return image;
}
