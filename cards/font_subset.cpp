#include "cards/font_subset.h"

#include <hb-subset.h>
#include <hb.h>

#include <iterator>
#include <map>
#include <mutex>
#include <memory>
#include <vector>

namespace {

template <typename T, void (*Destroy)(T*)>
struct HbDeleter {
    void operator()(T* p) const { Destroy(p); }
};
using FacePtr = std::unique_ptr<hb_face_t, HbDeleter<hb_face_t, hb_face_destroy>>;
using BlobPtr = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;
using InputPtr =
    std::unique_ptr<hb_subset_input_t, HbDeleter<hb_subset_input_t, hb_subset_input_destroy>>;

// The tables a TrueType font program in a PDF needs, and the ones the subsetter reads to keep
// the font consistent.
constexpr const char* TABLES[] = {"head", "hhea", "hmtx", "maxp", "loca",
                                  "glyf", "OS/2", "post", "name"};

BlobPtr rebuild_font(const QRawFont& font) {
    FacePtr builder(hb_face_builder_create());
    // The tables outlive the builder's reading of them.
    std::vector<QByteArray> tables;
    tables.reserve(std::size(TABLES));
    for (const char* tag : TABLES) {
        tables.push_back(font.fontTable(tag));
        const QByteArray& table = tables.back();
        if (table.isEmpty()) {
            continue;
        }
        BlobPtr blob(hb_blob_create(table.constData(), static_cast<unsigned>(table.size()),
                                    HB_MEMORY_MODE_READONLY, nullptr, nullptr));
        hb_face_builder_add_table(builder.get(), hb_tag_from_string(tag, 4), blob.get());
    }
    BlobPtr whole(hb_face_reference_blob(builder.get()));
    builder.reset();
    return whole;
}

// The font rebuilt from its tables, kept for the life of the program; a font is known by its
// names and its header table, which holds its checksum and dates.
BlobPtr rebuilt_font(const QRawFont& font) {
    static std::mutex mutex;
    static std::map<QByteArray, BlobPtr> fonts;
    const QByteArray key = (font.familyName() + QLatin1Char('\n') + font.styleName()).toUtf8() +
                           '\n' + font.fontTable("head");
    const std::lock_guard lock(mutex);
    auto it = fonts.find(key);
    if (it == fonts.end()) {
        it = fonts.emplace(key, rebuild_font(font)).first;
    }
    return BlobPtr(hb_blob_reference(it->second.get()));
}

}  // namespace

std::optional<QByteArray> subset_font(const QRawFont& font, const std::set<std::uint32_t>& glyphs) {
    if (!font.isValid()) {
        return std::nullopt;
    }
    // Qt hands out a font's tables, not its file (which may be a collection, or no file at
    // all): the tables are put together into a font again first, once for each font, since a
    // font of many glyphs is megabytes of tables.
    const BlobPtr whole = rebuilt_font(font);
    FacePtr face(hb_face_create(whole.get(), 0));
    const BlobPtr outlines(hb_face_reference_table(face.get(), HB_TAG('g', 'l', 'y', 'f')));
    if (hb_face_get_glyph_count(face.get()) == 0 || hb_blob_get_length(outlines.get()) == 0) {
        return std::nullopt;
    }

    InputPtr input(hb_subset_input_create_or_fail());
    if (!input) {
        return std::nullopt;
    }
    hb_set_t* wanted = hb_subset_input_glyph_set(input.get());
    hb_set_add(wanted, 0);
    for (const std::uint32_t glyph : glyphs) {
        hb_set_add(wanted, glyph);
    }
    hb_subset_input_set_flags(input.get(),
                              HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
    FacePtr cut(hb_subset_or_fail(face.get(), input.get()));
    if (!cut) {
        return std::nullopt;
    }
    BlobPtr program(hb_face_reference_blob(cut.get()));
    unsigned length = 0;
    const char* data = hb_blob_get_data(program.get(), &length);
    if (data == nullptr || length == 0) {
        return std::nullopt;
    }
    return QByteArray(data, static_cast<qsizetype>(length));
}
