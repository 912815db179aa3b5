#include "cards/truetype_metrics.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <optional>

namespace {

class Reader {
public:
    explicit Reader(const QByteArray& data) : data_(data) {}
    bool has(std::size_t offset, std::size_t length) const {
        return offset <= static_cast<std::size_t>(data_.size()) &&
               length <= static_cast<std::size_t>(data_.size()) - offset;
    }
    std::uint16_t u16(std::size_t offset) const {
        return static_cast<std::uint16_t>((byte(offset) << 8) | byte(offset + 1));
    }
    std::uint32_t u32(std::size_t offset) const {
        return (static_cast<std::uint32_t>(u16(offset)) << 16) | u16(offset + 2);
    }

private:
    std::uint32_t byte(std::size_t offset) const {
        return static_cast<unsigned char>(data_[static_cast<qsizetype>(offset)]);
    }
    const QByteArray& data_;
};

struct Table {
    std::size_t offset;
    std::size_t length;
};

std::optional<Table> find_table(const Reader& r, const char* tag) {
    if (!r.has(0, 12)) {
        return std::nullopt;
    }
    const std::uint16_t count = r.u16(4);
    const std::uint32_t wanted =
        (static_cast<std::uint32_t>(static_cast<unsigned char>(tag[0])) << 24) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(tag[1])) << 16) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(tag[2])) << 8) |
        static_cast<std::uint32_t>(static_cast<unsigned char>(tag[3]));
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t entry = 12 + 16 * static_cast<std::size_t>(i);
        if (!r.has(entry, 16)) {
            return std::nullopt;
        }
        if (r.u32(entry) == wanted) {
            Table t{r.u32(entry + 8), r.u32(entry + 12)};
            if (!r.has(t.offset, t.length)) {
                return std::nullopt;
            }
            return t;
        }
    }
    return std::nullopt;
}

// Format 4: the Basic Multilingual Plane in segments.
bool read_format4(const Reader& r, std::size_t sub,
                  std::unordered_map<char32_t, std::uint16_t>& map) {
    if (!r.has(sub, 14)) {
        return false;
    }
    const std::size_t seg_count = r.u16(sub + 6) / 2;
    const std::size_t ends = sub + 14;
    const std::size_t starts = ends + 2 * seg_count + 2;
    const std::size_t deltas = starts + 2 * seg_count;
    const std::size_t range_offsets = deltas + 2 * seg_count;
    if (!r.has(ends, 8 * seg_count + 2)) {
        return false;
    }
    for (std::size_t s = 0; s < seg_count; ++s) {
        const std::uint32_t end = r.u16(ends + 2 * s);
        const std::uint32_t start = r.u16(starts + 2 * s);
        const std::uint16_t delta = r.u16(deltas + 2 * s);
        const std::size_t ro_at = range_offsets + 2 * s;
        const std::uint16_t ro = r.u16(ro_at);
        for (std::uint32_t c = start; c <= end && c != 0xFFFF; ++c) {
            std::uint16_t glyph = 0;
            if (ro == 0) {
                glyph = static_cast<std::uint16_t>(c + delta);
            } else {
                const std::size_t at = ro_at + ro + 2 * (c - start);
                if (!r.has(at, 2)) {
                    continue;
                }
                glyph = r.u16(at);
                if (glyph != 0) {
                    glyph = static_cast<std::uint16_t>(glyph + delta);
                }
            }
            if (glyph != 0) {
                map.emplace(c, glyph);
            }
        }
    }
    return true;
}

// Format 12: every plane in groups.
bool read_format12(const Reader& r, std::size_t sub,
                   std::unordered_map<char32_t, std::uint16_t>& map) {
    if (!r.has(sub, 16)) {
        return false;
    }
    const std::uint32_t groups = r.u32(sub + 12);
    if (!r.has(sub + 16, 12 * static_cast<std::size_t>(groups))) {
        return false;
    }
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::size_t at = sub + 16 + 12 * static_cast<std::size_t>(g);
        const std::uint32_t start = r.u32(at);
        const std::uint32_t end = r.u32(at + 4);
        const std::uint32_t first_glyph = r.u32(at + 8);
        if (end < start || end > 0x10FFFF) {
            continue;
        }
        for (std::uint32_t c = start; c <= end; ++c) {
            const std::uint32_t glyph = first_glyph + (c - start);
            if (glyph != 0 && glyph <= 0xFFFF) {
                map.emplace(c, static_cast<std::uint16_t>(glyph));
            }
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<TrueTypeMetrics> TrueTypeMetrics::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    const QByteArray data = file.readAll();
    const Reader r(data);
    const auto cmap = find_table(r, "cmap");
    const auto head = find_table(r, "head");
    const auto hhea = find_table(r, "hhea");
    const auto hmtx = find_table(r, "hmtx");
    if (!cmap || !head || !hhea || !hmtx || head->length < 54 || hhea->length < 36) {
        return nullptr;
    }
    auto metrics = std::unique_ptr<TrueTypeMetrics>(new TrueTypeMetrics);
    metrics->units_per_em_ = r.u16(head->offset + 18);
    if (metrics->units_per_em_ == 0) {
        return nullptr;
    }
    const std::size_t long_metrics = r.u16(hhea->offset + 34);
    if (long_metrics == 0 || hmtx->length < 4 * long_metrics) {
        return nullptr;
    }
    metrics->advances_.reserve(long_metrics);
    for (std::size_t g = 0; g < long_metrics; ++g) {
        metrics->advances_.push_back(r.u16(hmtx->offset + 4 * g));
    }

    // The Unicode subtables: platform 3 encoding 10 (full) or 1 (BMP), platform 0.
    std::optional<std::size_t> bmp, full;
    const std::uint16_t subtables = r.u16(cmap->offset + 2);
    for (std::uint16_t i = 0; i < subtables; ++i) {
        const std::size_t rec = cmap->offset + 4 + 8 * static_cast<std::size_t>(i);
        if (!r.has(rec, 8)) {
            break;
        }
        const std::uint16_t platform = r.u16(rec);
        const std::uint16_t encoding = r.u16(rec + 2);
        const std::size_t sub = cmap->offset + r.u32(rec + 4);
        if (!r.has(sub, 2)) {
            continue;
        }
        const std::uint16_t format = r.u16(sub);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode) {
            continue;
        }
        if (format == 12 && !full) {
            full = sub;
        } else if (format == 4 && !bmp) {
            bmp = sub;
        }
    }
    bool read = false;
    if (full) {
        read = read_format12(r, *full, metrics->glyph_of_);
    }
    if (!read && bmp) {
        read = read_format4(r, *bmp, metrics->glyph_of_);
    }
    if (!read) {
        return nullptr;
    }
    return metrics;
}

bool TrueTypeMetrics::has_glyph(char32_t code_point) const {
    return glyph_of_.find(code_point) != glyph_of_.end();
}

int TrueTypeMetrics::width_units(char32_t code_point) const {
    const auto it = glyph_of_.find(code_point);
    if (it == glyph_of_.end()) {
        return 0;
    }
    const std::size_t glyph = std::min<std::size_t>(it->second, advances_.size() - 1);
    return static_cast<int>(static_cast<long>(advances_[glyph]) * 1000 / units_per_em_);
}
