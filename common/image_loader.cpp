// vips before Qt: glib's headers use identifiers that Qt's keywords would break.
#include <vips/vips8>

#include "common/image_loader.h"

#include <QFile>

#include <mutex>

namespace {

bool start_vips() {
    static bool started = false;
    static std::once_flag once;
    std::call_once(once, [] {
        started = VIPS_INIT("dorravan") == 0;
        if (started) {
            // The console and the guest screen scale a handful of images, each once. No
            // operation cache: it is keyed by file name, so a file replaced under the same name
            // would come back as it was.
            vips_cache_set_max(0);
            vips_concurrency_set(1);
        }
    });
    return started;
}

QByteArray path_for_vips(const QString& path) {
#ifdef Q_OS_WIN
    return path.toUtf8();  // libvips takes UTF-8 file names on Windows, not the ANSI code page
#else
    return QFile::encodeName(path);
#endif
}

}  // namespace

bool image_loader_usable() {
    return start_vips();
}

std::optional<QImage> load_scaled_lanczos(const QString& path, int width, int height) {
    if (width <= 0 || height <= 0 || !start_vips()) {
        return std::nullopt;
    }
    try {
        const QByteArray file = path_for_vips(path);
        vips::VImage image = vips::VImage::new_from_file(
            file.constData(), vips::VImage::option()->set("access", VIPS_ACCESS_RANDOM));
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        if (image.format() != VIPS_FORMAT_UCHAR) {
            image = image.cast(VIPS_FORMAT_UCHAR);
        }
        const double hscale = static_cast<double>(width) / image.width();
        const double vscale = static_cast<double>(height) / image.height();
        auto lanczos = [&](const vips::VImage& in) {
            return in.resize(
                hscale,
                vips::VImage::option()->set("vscale", vscale)->set("kernel", VIPS_KERNEL_LANCZOS3));
        };
        vips::VImage scaled;
        if (image.has_alpha()) {
            // Premultiplied, so that transparent pixels do not bleed their colour into edges.
            scaled = lanczos(image.premultiply()).unpremultiply().cast(VIPS_FORMAT_UCHAR);
        } else {
            // Opaque pictures stay 8-bit through the resize, which takes vips' fast path.
            scaled = lanczos(image).bandjoin_const({255});
        }
        if (scaled.width() != width || scaled.height() != height) {
            scaled = scaled.gravity(VIPS_COMPASS_DIRECTION_NORTH_WEST, width, height,
                                    vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
        }
        size_t size = 0;
        void* pixels = scaled.write_to_memory(&size);
        if (pixels == nullptr ||
            size != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
            g_free(pixels);
            return std::nullopt;
        }
        QImage result(static_cast<const uchar*>(pixels), width, height, width * 4,
                      QImage::Format_RGBA8888);
        QImage owned = result.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        g_free(pixels);
        return owned;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}
