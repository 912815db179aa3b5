#include "common/image_loader.h"

#include "common/modules.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace {

constexpr int LOBES = 3;
// The largest picture scaled by the filter below, in output pixels.
constexpr qint64 MAX_PIXELS_SCALED_HERE = 256 * 256;

double lanczos3(double t) {
    if (t == 0.0) {
        return 1.0;
    }
    if (std::abs(t) >= LOBES) {
        return 0.0;
    }
    const double pt = std::numbers::pi * t;
    return LOBES * std::sin(pt) * std::sin(pt / LOBES) / (pt * pt);
}

// The taps of one axis: for each output pixel, the first source pixel it reads and the weight of
// each pixel from there on, summing to one. An output pixel's centre maps into the source, and
// when reducing the kernel is widened by the reduction factor, so that fine detail does not
// alias. Pixels beyond the border repeat the edge pixel.
struct Taps {
    int width = 0;  // taps per output pixel
    std::vector<int> first;
    std::vector<float> weights;  // width per output pixel
};

Taps taps_for(int in_size, int out_size) {
    const double ratio = static_cast<double>(in_size) / out_size;
    const double stretch = std::max(ratio, 1.0);
    Taps taps;
    taps.width = static_cast<int>(std::ceil(LOBES * stretch)) * 2 + 2;
    taps.first.resize(static_cast<std::size_t>(out_size));
    taps.weights.assign(static_cast<std::size_t>(out_size) * static_cast<std::size_t>(taps.width),
                        0.0F);
    std::vector<double> w(static_cast<std::size_t>(taps.width));
    for (int x = 0; x < out_size; ++x) {
        const double centre = (x + 0.5) * ratio - 0.5;
        const int first = static_cast<int>(std::floor(centre - LOBES * stretch));
        const int last =
            std::min(static_cast<int>(std::ceil(centre + LOBES * stretch)), first + taps.width - 1);
        // Weights gathered onto the source pixels they land on, the border ones repeated.
        const int lo = std::clamp(first, 0, in_size - 1);
        const int hi = std::clamp(last, 0, in_size - 1);
        std::fill(w.begin(), w.end(), 0.0);
        double sum = 0;
        for (int i = first; i <= last; ++i) {
            const double k = lanczos3((i - centre) / stretch);
            w[static_cast<std::size_t>(std::clamp(i, 0, in_size - 1) - lo)] += k;
            sum += k;
        }
        taps.first[static_cast<std::size_t>(x)] = lo;
        float* out =
            &taps.weights[static_cast<std::size_t>(x) * static_cast<std::size_t>(taps.width)];
        for (int i = 0; i <= hi - lo; ++i) {
            out[i] = static_cast<float>(w[static_cast<std::size_t>(i)] / sum);
        }
    }
    return taps;
}

// Resamples premultiplied RGBA8888 to width x height, rows first, then columns.
QImage resample(const QImage& source, int width, int height, bool opaque) {
    const int in_w = source.width();
    const int in_h = source.height();
    const Taps across = taps_for(in_w, width);
    const Taps down = taps_for(in_h, height);
    // Rows resampled to the new width, as floats, four channels a pixel.
    const std::size_t row_floats = static_cast<std::size_t>(width) * 4;
    std::vector<float> rows(row_floats * static_cast<std::size_t>(in_h));
    std::vector<float> line(static_cast<std::size_t>(in_w) * 4);
    for (int y = 0; y < in_h; ++y) {
        const uchar* bytes = source.constScanLine(y);
        std::copy(bytes, bytes + line.size(), line.begin());
        float* out = &rows[row_floats * static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            const auto xi = static_cast<std::size_t>(x);
            const float* w = &across.weights[xi * static_cast<std::size_t>(across.width)];
            const int first = across.first[xi];
            const int count = std::min(across.width, in_w - first);
            const float* px = &line[static_cast<std::size_t>(first) * 4];
            float acc[4] = {0, 0, 0, 0};
            for (int i = 0; i < count; ++i, px += 4) {
                for (int c = 0; c < 4; ++c) {
                    acc[c] += w[i] * px[c];
                }
            }
            for (int c = 0; c < 4; ++c) {
                out[xi * 4 + static_cast<std::size_t>(c)] = acc[c];
            }
        }
    }
    QImage result(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (result.isNull()) {
        return result;
    }
    const auto to_byte = [](float v) {
        return static_cast<uchar>(std::clamp(std::lround(v), 0L, 255L));
    };
    std::vector<float> acc(row_floats);
    for (int y = 0; y < height; ++y) {
        const auto yi = static_cast<std::size_t>(y);
        const float* w = &down.weights[yi * static_cast<std::size_t>(down.width)];
        const int first = down.first[yi];
        const int count = std::min(down.width, in_h - first);
        std::fill(acc.begin(), acc.end(), 0.0F);
        for (int i = 0; i < count; ++i) {
            const float* row = &rows[row_floats * static_cast<std::size_t>(first + i)];
            for (std::size_t j = 0; j < row_floats; ++j) {
                acc[j] += w[i] * row[j];
            }
        }
        uchar* pixels = result.scanLine(y);
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            // An opaque picture stays opaque, and the lobes' overshoot leaves no colour above
            // its alpha, which is no valid pixel.
            const uchar alpha = opaque ? uchar{255} : to_byte(acc[x * 4 + 3]);
            for (std::size_t c = 0; c < 3; ++c) {
                pixels[x * 4 + c] = std::min(to_byte(acc[x * 4 + c]), alpha);
            }
            pixels[x * 4 + 3] = alpha;
        }
    }
    return result;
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
    // An opaque picture stays opaque: its alpha is not filtered.
    const bool opaque = !loaded.hasAlphaChannel();
    QImage result;
    if (static_cast<qint64>(width) * height > MAX_PIXELS_SCALED_HERE) {
        // Large pictures (the guest screen's background) go to libswscale, whose vector code is
        // many times quicker; it sits in the codec module, which the console's start does not
        // wait for.
        using Scale = bool (*)(const QImage*, bool, int, int, QImage*);
        const QFunctionPointer scale = module_function(Module::Codecs, "dorravan_scale_lanczos");
        if (scale == nullptr ||
            !reinterpret_cast<Scale>(scale)(&source, opaque, width, height, &result)) {
            return std::nullopt;
        }
    } else {
        // The small ones (the console's header, at start) here: no library to load first.
        result = resample(source, width, height, opaque);
    }
    if (result.isNull()) {
        return std::nullopt;
    }
    return result.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
