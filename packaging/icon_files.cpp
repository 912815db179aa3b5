/*
 * Renders the logo as PNG at fixed pixel sizes and packs the results into Windows and macOS icon
 * containers. Both packers take their images from icon_png, then build the container in memory
 * through the append helpers, which fix the byte order whatever the host: little-endian for .ico,
 * big-endian for .icns. One size that fails turns the whole result into nullopt, so a caller gets
 * a complete icon or none.
 */
#include "packaging/icon_files.h"

#include "common/image_loader.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>

#include <utility>
#include <vector>

namespace {

void append_le16(QByteArray& out, quint16 v) {
    char bytes[2];
    qToLittleEndian(v, bytes);
    out.append(bytes, 2);
}

void append_le32(QByteArray& out, quint32 v) {
    char bytes[4];
    qToLittleEndian(v, bytes);
    out.append(bytes, 4);
}

void append_be32(QByteArray& out, quint32 v) {
    char bytes[4];
    qToBigEndian(v, bytes);
    out.append(bytes, 4);
}

}  // namespace

std::optional<QByteArray> icon_png(const QString& logo_path, int size) {
    const std::optional<QImage> image = load_scaled_lanczos(logo_path, size, size);
    if (!image) {
        return std::nullopt;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image->save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return png;
}

std::optional<QByteArray> ico_file(const QString& logo_path) {
    std::vector<std::pair<int, QByteArray>> entries;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        std::optional<QByteArray> png = icon_png(logo_path, size);
        if (!png) {
            return std::nullopt;
        }
        entries.emplace_back(size, std::move(*png));
    }
    // Header, one 16-byte directory entry per image, then the PNG images one after another.
    QByteArray out;
    append_le16(out, 0);
    append_le16(out, 1);
    append_le16(out, static_cast<quint16>(entries.size()));
    // The images start after the 6-byte header and the directory, which for seven sizes is at 6 +
    // 16 * 7 = 118. The loop then moves the offset on by each PNG's length: if the first takes 500
    // bytes, the second starts at 618.
    quint32 offset = static_cast<quint32>(6 + 16 * entries.size());
    for (const auto& [size, png] : entries) {
        const char side = static_cast<char>(size >= 256 ? 0 : size);  // 0 stands for 256
        out.append(side);
        out.append(side);
        out.append('\0');  // no palette
        out.append('\0');
        append_le16(out, 1);   // colour planes
        append_le16(out, 32);  // bits per pixel
        append_le32(out, static_cast<quint32>(png.size()));
        append_le32(out, offset);
        offset += static_cast<quint32>(png.size());
    }
    // Must run in the same order as the directory loop, or the offsets written there would point
    // at the wrong images.
    for (const auto& entry : entries) {
        out.append(entry.second);
    }
    return out;
}

std::optional<QByteArray> icns_file(const QString& logo_path) {
    // Element types that hold PNG data: single density 16 to 512, then double density.
    static const std::pair<const char*, int> kinds[] = {
        {"icp4", 16},  {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256},
        {"ic09", 512}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512},
    };
    QByteArray body;
    for (const auto& [type, size] : kinds) {
        std::optional<QByteArray> png = icon_png(logo_path, size);
        if (!png) {
            return std::nullopt;
        }
        body.append(type, 4);
        // The length counts the element's own 8 bytes of type and length, so a 1000-byte PNG is
        // written as 1008.
        append_be32(body, static_cast<quint32>(8 + png->size()));
        body.append(*png);
    }
    QByteArray out("icns");
    append_be32(out, static_cast<quint32>(8 + body.size()));
    out.append(body);
    return out;
}
