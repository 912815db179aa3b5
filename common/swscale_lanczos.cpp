#include <QImage>
#include <QtGlobal>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// The scaling of large pictures (load_scaled_lanczos), with FFmpeg's libswscale, in the codec
// module.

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

// Scales `source` (premultiplied RGBA8888) to width x height into `scaled`; `opaque`: its alpha is
// not filtered. False when the scaler cannot be set up.
extern "C" Q_DECL_EXPORT bool dorravan_scale_lanczos(const QImage* image, bool opaque, int width,
                                                     int height, QImage* scaled) {
    const QImage& source = *image;
    // Lanczos with three lobes, widened when reducing so that fine detail does not alias.
    const std::unique_ptr<SwsContext, SwsDeleter> scaler(sws_getContext(
        source.width(), source.height(), AV_PIX_FMT_GRAY8, width, height, AV_PIX_FMT_GRAY8,
        SWS_LANCZOS | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr));
    if (!scaler) {
        return false;
    }
    const std::array<Plane, 4> in = split_channels(source);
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
            return false;
        }
    }
    QImage result(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (result.isNull()) {
        return false;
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
    *scaled = result;
    return true;
}
