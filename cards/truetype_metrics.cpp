/*
 * Reads TrueType files directly from their big-endian tables, for two purposes.
 * TrueTypeMetrics::load fills a character-to-glyph map and a list of advances, from which the
 * lookup methods then answer without the file. subset_truetype reads a file again by itself and
 * builds a smaller font program in which the glyphs have new, consecutive numbers. Both find
 * tables through find_table and read them through Reader, and both give lengths in thousandths of
 * the em, whatever units the font uses. A font that lacks a needed table or has one too short is
 * refused as a whole.
 */
#include "cards/truetype_metrics.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// Big-endian access by byte offset from the start of the file. u16 and u32 do not test the range
// themselves, so it has to be established with `has` beforehand. The bytes are held by reference
// and must outlive the reader.
class Reader {
public:
    explicit Reader(const QByteArray& data) : data_(data) {}
    bool has(std::size_t offset, std::size_t length) const {
        // Compares by subtraction because offset + length could wrap around. With 100 bytes of
        // data, offset 90 and length 20, the second test is 20 <= 10 and fails.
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

// Walks the table directory: a 12-byte header with the table count at 4, then 16-byte records of
// tag, checksum, offset and length. The first record with the tag decides, and a table that runs
// past the end of the file is reported as missing, so a returned Table lies wholly inside the
// data.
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
    // The file stores twice the segment count. Four arrays of 2 bytes a segment follow the header,
    // with 2 bytes of padding after the first. For 3 segments they start at 14, 22, 28 and 34 and
    // end at 40, which is the 8 * 3 + 2 bytes checked from `ends`.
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
        // The counter is 32 bits wide so that a segment ending at 0xFFFF cannot make it wrap and
        // loop forever. 0xFFFF itself closes the table and is not a character.
        for (std::uint32_t c = start; c <= end && c != 0xFFFF; ++c) {
            std::uint16_t glyph = 0;
            if (ro == 0) {
                // The sum is taken modulo 65536, which is how a delta lowers a number: character
                // 0x41 with delta 0xFFE3 gives 0x10024, cut to glyph 0x24.
                glyph = static_cast<std::uint16_t>(c + delta);
            } else {
                // A range offset counts bytes from its own place in the file, not from the start
                // of the subtable, and leads to the glyph of the segment's first character. The
                // delta is added there too, except to 0, which means no glyph.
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
                // Glyph 0 stays out of the map, so being in the map means having a glyph. emplace
                // keeps the first entry if segments overlap.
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
    // Each group takes 12 bytes: first character, last character and the glyph of the first. Both
    // checks come before the map is touched, so a failed read leaves it empty for the format 4
    // fallback.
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
            // Glyphs run in step with characters: a group starting at 0x1F600 with glyph 500 gives
            // 502 for 0x1F602. Numbers above 0xFFFF are dropped because the map holds 16 bits.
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
    // hmtx starts with this many pairs of advance and side bearing, 4 bytes each. Later glyphs
    // have no advance of their own and share the last one. Refusing 0 here keeps advances_ from
    // being empty, which glyph_width_units relies on.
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
        // Subtable offsets count from the start of cmap, not of the file.
        const std::size_t sub = cmap->offset + r.u32(rec + 4);
        if (!r.has(sub, 2)) {
            continue;
        }
        const std::uint16_t format = r.u16(sub);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode) {
            continue;
        }
        // The first subtable of each format is kept. Format 12 is preferred below since it reaches
        // beyond the BMP, and format 4 is used when there is none or it could not be read.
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

// A character without a glyph has width 0 rather than the width of the font's glyph 0.
int TrueTypeMetrics::width_units(char32_t code_point) const {
    const std::uint16_t g = glyph(code_point);
    return g == 0 ? 0 : glyph_width_units(g);
}

std::uint16_t TrueTypeMetrics::glyph(char32_t code_point) const {
    const auto it = glyph_of_.find(code_point);
    return it == glyph_of_.end() ? 0 : it->second;
}

int TrueTypeMetrics::glyph_width_units(std::uint16_t glyph) const {
    // A glyph past the list takes the last advance. The division drops the fraction: an advance of
    // 1229 in a font of 2048 units is 600.
    const std::size_t index = std::min<std::size_t>(glyph, advances_.size() - 1);
    return static_cast<int>(static_cast<long>(advances_[index]) * 1000 / units_per_em_);
}

namespace {

void put_u16(QByteArray& out, std::uint32_t v) {
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

void put_u32(QByteArray& out, std::uint32_t v) {
    put_u16(out, v >> 16);
    put_u16(out, v & 0xFFFF);
}

// Overwrites bytes that are already there, unlike put_u16, which appends; `at` + 1 must be inside
// the array.
void set_u16(QByteArray& out, std::size_t at, std::uint32_t v) {
    out[static_cast<qsizetype>(at)] = static_cast<char>((v >> 8) & 0xFF);
    out[static_cast<qsizetype>(at + 1)] = static_cast<char>(v & 0xFF);
}

void set_u32(QByteArray& out, std::size_t at, std::uint32_t v) {
    set_u16(out, at, v >> 16);
    set_u16(out, at + 2, v & 0xFFFF);
}

// The sum of big-endian 32-bit words, wrapping modulo 2^32 as the format defines it. Up to 3 bytes
// at the end would be left out, so callers pad to a multiple of 4 first.
std::uint32_t table_checksum(const QByteArray& data) {
    std::uint32_t sum = 0;
    const Reader r(data);
    for (std::size_t i = 0; i + 4 <= static_cast<std::size_t>(data.size()); i += 4) {
        sum += r.u32(i);
    }
    return sum;
}

// Rounds toward zero on both sides: -434 in a font of 2048 units becomes -211.
int scaled(int value, int units_per_em) {
    return static_cast<int>(static_cast<long>(value) * 1000 / units_per_em);
}

std::int16_t signed16(std::uint16_t v) {
    return static_cast<std::int16_t>(v);
}

}  // namespace

// Copies the outlines and metrics of the wanted glyphs, renumbers them and wraps them in a new
// table directory. New numbers follow the order of `glyphs`, with a repeated glyph keeping its
// first one: {5, 9, 5} makes 5 number 0 and 9 number 1. Glyph 0 is not added by itself. A glyph
// number the font does not have, whether asked for or named by a composite, gives nullopt.
std::optional<TrueTypeSubset> subset_truetype(const QString& path,
                                              const std::vector<std::uint16_t>& glyphs) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    const Reader r(data);
    const auto head = find_table(r, "head");
    const auto hhea = find_table(r, "hhea");
    const auto maxp = find_table(r, "maxp");
    const auto loca = find_table(r, "loca");
    const auto glyf = find_table(r, "glyf");
    const auto hmtx = find_table(r, "hmtx");
    if (!head || !hhea || !maxp || !loca || !glyf || !hmtx || head->length < 54 ||
        hhea->length < 36 || maxp->length < 6) {
        return std::nullopt;
    }
    const int units_per_em = r.u16(head->offset + 18);
    const bool long_offsets = r.u16(head->offset + 50) != 0;
    const std::size_t glyph_count = r.u16(maxp->offset + 4);
    // loca has one entry more than there are glyphs, because a glyph ends where the next begins;
    // `span` reads entry g + 1 even for the last glyph.
    if (units_per_em == 0 || glyph_count == 0 ||
        loca->length < (glyph_count + 1) * (long_offsets ? 4 : 2)) {
        return std::nullopt;
    }
    // Where glyph g's outline lies inside the glyf table; empty when it lies outside.
    auto span = [&](std::size_t g) -> std::pair<std::size_t, std::size_t> {
        const std::size_t from = long_offsets ? r.u32(loca->offset + 4 * g)
                                              : 2 * std::size_t{r.u16(loca->offset + 2 * g)};
        const std::size_t to = long_offsets ? r.u32(loca->offset + 4 * (g + 1))
                                            : 2 * std::size_t{r.u16(loca->offset + 2 * (g + 1))};
        // Equal offsets are the normal mark of a glyph without an outline, such as a space.
        // Reversed or overlong ones are treated the same way, so the glyph stays in the subset,
        // blank.
        if (to <= from || to > glyf->length) {
            return {0, 0};
        }
        return {from, to};
    };

    const std::size_t long_metrics = r.u16(hhea->offset + 34);
    if (long_metrics == 0 || long_metrics > glyph_count || hmtx->length < 4 * long_metrics) {
        return std::nullopt;
    }
    // A glyph's left side bearing; some fonts cut the table short, which reads as 0.
    auto side_bearing = [&](std::size_t g) -> std::uint16_t {
        // After the pairs come bare side bearings of 2 bytes. With 3 pairs, glyph 5 is at 4 * 3 +
        // 2 * 2 = 16.
        const std::size_t at =
            g < long_metrics ? 4 * g + 2 : 4 * long_metrics + 2 * (g - long_metrics);
        return at + 2 <= hmtx->length ? r.u16(hmtx->offset + at) : 0;
    };

    // The subset's glyphs in their new order: those asked for, then the components of composite
    // glyphs, each given the next number as it is first met.
    std::vector<std::uint16_t> order;
    std::unordered_map<std::uint16_t, std::uint16_t> number_of;
    auto number = [&](std::uint16_t g) {
        const auto [it, added] = number_of.emplace(g, static_cast<std::uint16_t>(order.size()));
        if (added) {
            order.push_back(g);
        }
        return it->second;
    };
    for (const std::uint16_t g : glyphs) {
        if (g >= glyph_count) {
            return std::nullopt;
        }
        number(g);
    }
    QByteArray new_glyf;
    QByteArray new_loca;
    QByteArray new_hmtx;
    // `order` grows while this runs, so the size is read anew each time and entries are taken by
    // index and by value. Asked for 36 and 40, where 40 is built from 36 and 70, the loop gives 70
    // the number 2 and copies it in a third pass. Components already numbered are not added again,
    // so the loop ends even if composites name each other.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::uint16_t g = order[i];
        // Taken before the outline is appended, so this is where the glyph starts. A blank glyph
        // appends nothing and the next entry repeats the offset.
        put_u32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
        const std::size_t metric = std::min<std::size_t>(g, long_metrics - 1);
        put_u16(new_hmtx, r.u16(hmtx->offset + 4 * metric));
        put_u16(new_hmtx, side_bearing(g));
        const auto [from, to] = span(g);
        const qsizetype start = new_glyf.size();
        new_glyf += data.mid(static_cast<qsizetype>(glyf->offset + from),
                             static_cast<qsizetype>(to - from));
        // An outline opens with 10 bytes, the contour count and a bounding box; a negative count
        // marks a composite.
        if (to - from >= 10 && signed16(r.u16(glyf->offset + from)) < 0) {
            // A composite glyph names its components by number: renumber them.
            constexpr std::uint16_t ARGS_ARE_WORDS = 0x0001, HAS_SCALE = 0x0008,
                                    MORE_COMPONENTS = 0x0020, HAS_XY_SCALE = 0x0040,
                                    HAS_TWO_BY_TWO = 0x0080;
            std::size_t at = 10;
            while (at + 4 <= to - from) {
                // Flags and old numbers are read from the source file, while the new number goes
                // into the copy at the same distance from the glyph's start.
                const std::uint16_t flags = r.u16(glyf->offset + from + at);
                const std::uint16_t component = r.u16(glyf->offset + from + at + 2);
                if (component >= glyph_count) {
                    return std::nullopt;
                }
                set_u16(new_glyf, static_cast<std::size_t>(start) + at + 2, number(component));
                // A record is 4 bytes of flags and number, two arguments of 1 or 2 bytes each,
                // then 0, 1, 2 or 4 scale values of 2 bytes. Flags 0x0021 mean word arguments and
                // a further component, so the next record is 8 bytes on.
                at += 4 + ((flags & ARGS_ARE_WORDS) != 0 ? 4 : 2);
                at += (flags & HAS_SCALE) != 0        ? 2
                      : (flags & HAS_XY_SCALE) != 0   ? 4
                      : (flags & HAS_TWO_BY_TWO) != 0 ? 8
                                                      : 0;
                if ((flags & MORE_COMPONENTS) == 0) {
                    break;
                }
            }
        }
        // The padding belongs to the glyph it follows, so a 30-byte outline takes 32 bytes in the
        // new loca as well.
        while (new_glyf.size() % 4 != 0) {
            new_glyf += '\0';
        }
    }
    put_u32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
    const auto count = static_cast<std::uint32_t>(order.size());

    auto table_bytes = [&](const Table& t) {
        return data.mid(static_cast<qsizetype>(t.offset), static_cast<qsizetype>(t.length));
    };
    QByteArray new_head = table_bytes(*head);
    set_u32(new_head, 8, 0);   // checksum adjustment, set below
    set_u16(new_head, 50, 1);  // long locations
    QByteArray new_hhea = table_bytes(*hhea);
    set_u16(new_hhea, 34, count);  // every glyph has its own advance
    QByteArray new_maxp = table_bytes(*maxp);
    set_u16(new_maxp, 4, count);

    // Tables in tag order, as the format asks.
    std::vector<std::pair<const char*, QByteArray>> tables;
    // cmap is not among the tables, so glyphs in the result can be reached only by number. Tables
    // not rebuilt above are copied if the font has them; cvt, fpgm and prep go along because the
    // copied outlines keep their instructions.
    for (const char* tag :
         {"OS/2", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "post", "prep"}) {
        const std::string_view name(tag);
        if (name == "glyf") {
            tables.emplace_back(tag, new_glyf);
        } else if (name == "loca") {
            tables.emplace_back(tag, new_loca);
        } else if (name == "head") {
            tables.emplace_back(tag, new_head);
        } else if (name == "hhea") {
            tables.emplace_back(tag, new_hhea);
        } else if (name == "hmtx") {
            tables.emplace_back(tag, new_hmtx);
        } else if (name == "maxp") {
            tables.emplace_back(tag, new_maxp);
        } else if (const auto t = find_table(r, tag)) {
            QByteArray bytes = table_bytes(*t);
            if (name == "post") {
                // Version 3: the same figures without the glyph names.
                if (bytes.size() < 32) {
                    // Too short for the 32-byte header: the subset goes without the table rather
                    // than failing.
                    continue;
                }
                bytes.truncate(32);
                set_u32(bytes, 0, 0x00030000);
            }
            tables.emplace_back(tag, bytes);
        }
    }

    TrueTypeSubset subset;
    QByteArray& out = subset.program;
    const auto table_count = static_cast<std::uint32_t>(tables.size());
    // The directory header wants search figures based on the largest power of two within the table
    // count. For 9 tables that is 8, so the fields are 128, 3 and 16.
    std::uint32_t power = 1, log2 = 0;
    while (power * 2 <= table_count) {
        power *= 2;
        ++log2;
    }
    put_u32(out, 0x00010000);
    put_u16(out, table_count);
    put_u16(out, power * 16);
    put_u16(out, log2);
    put_u16(out, table_count * 16 - power * 16);
    std::uint32_t offset = 12 + 16 * table_count;
    std::size_t head_at = 0;
    for (auto& [tag, bytes] : tables) {
        // The length is noted before padding because the directory lists the true size, while the
        // checksum and the next offset use the padded bytes.
        const auto length = static_cast<std::uint32_t>(bytes.size());
        while (bytes.size() % 4 != 0) {
            bytes += '\0';
        }
        out.append(tag, 4);
        put_u32(out, table_checksum(bytes));
        put_u32(out, offset);
        put_u32(out, length);
        if (std::string_view(tag) == "head") {
            head_at = offset;
        }
        offset += static_cast<std::uint32_t>(bytes.size());
    }
    for (const auto& table : tables) {
        out += table.second;
    }
    // Must come last, with the adjustment still 0: it is chosen so that the words of the finished
    // file add up to 0xB1B0AFBA.
    set_u32(out, head_at + 8, 0xB1B0AFBAu - table_checksum(out));

    subset.ascent = scaled(signed16(r.u16(hhea->offset + 4)), units_per_em);
    subset.descent = scaled(signed16(r.u16(hhea->offset + 6)), units_per_em);
    // The ascent stands in for the capital height unless OS/2 is at least version 2, where that
    // field first appears, and long enough to hold it at byte 88.
    subset.cap_height = subset.ascent;
    if (const auto os2 = find_table(r, "OS/2");
        os2 && os2->length >= 90 && r.u16(os2->offset) >= 2) {
        subset.cap_height = scaled(signed16(r.u16(os2->offset + 88)), units_per_em);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        // These four values are the box of the original font, left to right and bottom to top
        // corner, and not one narrowed to the chosen glyphs.
        subset.bbox[i] = scaled(signed16(r.u16(head->offset + 36 + 2 * i)), units_per_em);
    }
    return subset;
}
