#include "common/image_loader.h"

#include <QImageReader>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// One channel plane of an RGBA image, tightly packed.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
};

// The four channels of an RGBA8888 image, each as a plane of its own: the scaler then sees
// plain grey levels and filters every channel alike, with no colour conversion on the way.
std::array<Plane, 4> split_channels(const QImage& rgba) {
    std::array<Plane, 4> planes;
    const int w = rgba.width();
    const int h = rgba.height();
    for (Plane& p : planes) {
        p = {w, h, std::vector<uint8_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h))};
    }
    for (int y = 0; y < h; ++y) {
        const uchar* line = rgba.constScanLine(y);
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int x = 0; x < w; ++x) {
            for (std::size_t c = 0; c < 4; ++c) {
                planes[c].bytes[row + static_cast<std::size_t>(x)] =
                    line[x * 4 + static_cast<int>(c)];
            }
        }
    }
    return planes;
}

}  // namespace

std::optional<QImage> load_scaled_lanczos(const QString& path, int width, int height) {
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    QImageReader reader(path);
    // As the file holds it: no turning by EXIF orientation.
    reader.setAutoTransform(false);
    const QImage loaded = reader.read();
    if (loaded.isNull()) {
        return std::nullopt;
    }
    // Premultiplied, so that transparent pixels do not bleed their colour into edges.
    const QImage source = loaded.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (source.isNull()) {
        return std::nullopt;
    }
    // At its own size the kernel gives every pixel back as it was: no need to run it (a TV
    // background made for the screen it is shown on).
    if (source.width() == width && source.height() == height) {
        return source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // Lanczos with three lobes, widened when reducing so that fine detail does not alias.
    const std::unique_ptr<SwsContext, SwsDeleter> scaler(sws_getContext(
        source.width(), source.height(), AV_PIX_FMT_GRAY8, width, height, AV_PIX_FMT_GRAY8,
        SWS_LANCZOS | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr));
    if (!scaler) {
        return std::nullopt;
    }
    const std::array<Plane, 4> in = split_channels(source);
    // An opaque picture stays opaque: its alpha is not filtered.
    const bool opaque = !loaded.hasAlphaChannel();
    const std::size_t channels = opaque ? 3 : 4;
    std::array<Plane, 4> out;
    if (opaque) {
        out[3] = {width, height,
                  std::vector<uint8_t>(
                      static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 255)};
    }
    for (std::size_t c = 0; c < channels; ++c) {
        out[c] = {width, height,
                  std::vector<uint8_t>(static_cast<std::size_t>(width) *
                                       static_cast<std::size_t>(height))};
        const uint8_t* const src[4] = {in[c].bytes.data(), nullptr, nullptr, nullptr};
        const int src_stride[4] = {in[c].width, 0, 0, 0};
        uint8_t* const dst[4] = {out[c].bytes.data(), nullptr, nullptr, nullptr};
        const int dst_stride[4] = {width, 0, 0, 0};
        if (sws_scale(scaler.get(), src, src_stride, 0, in[c].height, dst, dst_stride) != height) {
            return std::nullopt;
        }
    }
    QImage result(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (result.isNull()) {
        return std::nullopt;
    }
    for (int y = 0; y < height; ++y) {
        uchar* line = result.scanLine(y);
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            const std::size_t i = row + static_cast<std::size_t>(x);
            const uint8_t alpha = out[3].bytes[i];
            // The kernel's lobes can overshoot: a colour above its alpha is no valid pixel.
            for (std::size_t c = 0; c < 3; ++c) {
                line[x * 4 + static_cast<int>(c)] = std::min(out[c].bytes[i], alpha);
            }
            line[x * 4 + 3] = alpha;
        }
    }
    return result.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
