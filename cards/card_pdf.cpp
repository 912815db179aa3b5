#include "cards/card_pdf.h"

#include "common/palette.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QSaveFile>

#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <unordered_map>
#include <charconv>
#include <cmath>
#include <string>

struct CardSheetPdf::Impl {
    // A fitted image: the libharu handle and its pixel size.
    struct SheetImage {
        HPDF_Dict image = nullptr;
        double width = 0, height = 0;
    };
    // The lines of one cell's title, shaped at one font size.
    struct PreparedText {
        std::vector<ShapedLine> lines;
        std::vector<const ShapedLine*> pointers;
        PreparedText() = default;
        PreparedText(const PreparedText&) = delete;
        PreparedText& operator=(const PreparedText&) = delete;
        PreparedText(PreparedText&&) = default;
        PreparedText& operator=(PreparedText&&) = default;
    };

    static void record_error(HPDF_STATUS error_no, HPDF_STATUS detail_no, void* user_data) {
        auto* impl = static_cast<Impl*>(user_data);
        if (impl->error == HPDF_OK) {
            impl->error = error_no;
            impl->error_detail = detail_no;
        }
    }

    explicit Impl(const CardSheetAssets& a)
        : assets(a), fonts(shared_card_text_fonts(a.unicode_font_path, a.cjk_font_path)) {
        doc = HPDF_New(record_error, this);
        if (doc == nullptr) {
            return;
        }
        // Images and font files are compressed by libharu; page contents are compressed here as
        // each page ends (see finish_page).
        HPDF_SetCompressionMode(doc, HPDF_COMP_ALL);
        helvetica = HPDF_GetFont(doc, "Helvetica-Bold", "WinAnsiEncoding");
        share_page_resources();
        if (!assets.logo_path.isEmpty()) {
            logo = load_image(assets.logo_path);
        }
        if (!assets.qr_path.isEmpty()) {
            qr = load_image(assets.qr_path);
        }
        brand = fonts->shape(assets.brand_line);
        const QColor fill(LIGHT_HEADER);
        header_fill.clear();
        for (const double c : {fill.redF(), fill.greenF(), fill.blueF()}) {
            char buf[16];
            const auto res = std::to_chars(buf, buf + sizeof buf, c, std::chars_format::fixed, 4);
            header_fill.append(buf, static_cast<std::size_t>(res.ptr - buf));
            header_fill += ' ';
        }
        header_fill += "rg\n";
        if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) == Z_OK) {
            zs_ready = true;
        }
    }

    ~Impl() {
        if (zs_ready) {
            deflateEnd(&zs);
        }
        if (doc != nullptr) {
            HPDF_Free(doc);
        }
    }

    std::optional<SheetImage> load_image(const QString& path);
    void share_page_resources();
    HPDF_Font font_for(CardFont font);
    // Appends to the page's drawing.
    void number(double v);
    void rectangle(double x, double y, double w, double h, const char* paint);
    void draw_text_block(const std::vector<const ShapedLine*>& lines,
                         const std::vector<double>& baselines, double center_x, double size);
    // Hands the drawing so far to libharu's page stream before libharu draws itself.
    void hand_over();
    const PreparedText& prepared(const QString& title, int font_size, double wrap_width);
    void draw_fitted(const SheetImage& image, double x, double y, double side);
    bool finish_page();

    CardSheetAssets assets;
    std::shared_ptr<const CardTextFonts> fonts;
    HPDF_Doc doc = nullptr;
    HPDF_Page page = nullptr;
    HPDF_Font helvetica = nullptr;
    // The fonts and images, and the Letter media box, live once on the page tree's root and are
    // inherited by every page, so a page holds nothing but its own drawing.
    HPDF_Dict shared_fonts = nullptr;
    HPDF_Dict shared_xobjects = nullptr;
    HPDF_Font unicode_font = nullptr;
    HPDF_Font cjk_font = nullptr;
    bool unicode_tried = false, cjk_tried = false, utf_ready = false;
    std::optional<SheetImage> logo, qr;
    ShapedLine brand;
    // The page's drawing, written here directly and compressed when the page ends; libharu
    // itself only draws text in the embedded Unicode fonts.
    std::string pending;
    const char* helvetica_name = nullptr;
    std::string header_fill;
    // The text state of the current page, so a font is only selected when it changes.
    HPDF_Font text_font = nullptr;
    double text_size = 0;
    // Titles shaped and wrapped at the current font size and wrap width; a game has few titles.
    std::unordered_map<QString, PreparedText> cells;
    int cells_font_size = 0;
    double cells_wrap_width = 0;
    // The last game name shaped for a header.
    QString header_name;
    ShapedLine header_line;
    z_stream zs{};
    bool zs_ready = false;
    std::string raw, packed;
    // The first error libharu reported, for the failure text.
    HPDF_STATUS error = HPDF_OK;
    HPDF_STATUS error_detail = 0;
    bool failed = false;
};

namespace {

// An image ready to embed: its colour and alpha planes, deflated.
struct PackedImage {
    int width = 0, height = 0;
    QByteArray rgb;    // DeviceRGB, 8 bits per component, compressed
    QByteArray alpha;  // DeviceGray soft mask, compressed; empty when the image is opaque
};

QByteArray deflated(const QByteArray& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(raw.constData()), static_cast<uLong>(raw.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        return {};
    }
    out.truncate(static_cast<qsizetype>(size));
    return out;
}

std::shared_ptr<const PackedImage> pack_image(const QString& path) {
    QImage image(path);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        return nullptr;
    }
    const bool has_alpha = image.hasAlphaChannel();
    image = image.convertToFormat(QImage::Format_RGBA8888);
    auto packed = std::make_shared<PackedImage>();
    packed->width = image.width();
    packed->height = image.height();
    const auto w = static_cast<qsizetype>(image.width());
    QByteArray rgb(w * image.height() * 3, Qt::Uninitialized);
    QByteArray alpha(w * image.height(), Qt::Uninitialized);
    bool opaque = true;
    char* c = rgb.data();
    char* a = alpha.data();
    for (int y = 0; y < image.height(); ++y) {
        const uchar* px = image.constScanLine(y);
        for (qsizetype x = 0; x < w; ++x, px += 4) {
            *c++ = static_cast<char>(px[0]);
            *c++ = static_cast<char>(px[1]);
            *c++ = static_cast<char>(px[2]);
            *a++ = static_cast<char>(px[3]);
            opaque = opaque && px[3] == 255;
        }
    }
    packed->rgb = deflated(rgb);
    if (has_alpha && !opaque) {
        packed->alpha = deflated(alpha);
    }
    if (packed->rgb.isEmpty() || (has_alpha && !opaque && packed->alpha.isEmpty())) {
        return nullptr;
    }
    return packed;
}

// The shipped pictures are the same for every print run: each is decoded and compressed once
// for the life of the program, and again only when the file changes.
std::shared_ptr<const PackedImage> packed_image(const QString& path) {
    static std::mutex mutex;
    struct Entry {
        QDateTime modified;
        qint64 size;
        std::shared_ptr<const PackedImage> image;
    };
    static std::map<QString, Entry> cache;
    const QFileInfo info(path);
    if (!info.isFile()) {
        return nullptr;
    }
    const std::lock_guard lock(mutex);
    auto it = cache.find(path);
    if (it != cache.end() && it->second.modified == info.lastModified() &&
        it->second.size == info.size()) {
        return it->second.image;
    }
    auto image = pack_image(path);
    cache[path] = Entry{info.lastModified(), info.size(), image};
    return image;
}

// A stream that we compressed ourselves. libharu drops a /Filter entry from a stream it does not
// filter itself, so the entry is written by the dictionary's own write hook.
HPDF_STATUS write_flate_filter(HPDF_Dict, HPDF_Stream out) {
    return HPDF_Stream_WriteStr(out, "/Filter /FlateDecode\012");
}

void mark_deflated(HPDF_Dict dict) {
    dict->filter = HPDF_STREAM_FILTER_NONE;
    dict->write_fn = write_flate_filter;
}

// Replaces a stream dictionary's data with `bytes`, held in a buffer of exactly their size.
bool set_stream_bytes(HPDF_Dict dict, const char* bytes, std::size_t size) {
    HPDF_Stream stream =
        HPDF_MemStream_New(dict->mmgr, static_cast<HPDF_UINT>(std::max<std::size_t>(size, 1)));
    if (stream == nullptr) {
        return false;
    }
    if (size > 0 && HPDF_Stream_Write(stream, reinterpret_cast<const HPDF_BYTE*>(bytes),
                                      static_cast<HPDF_UINT>(size)) != HPDF_OK) {
        HPDF_Stream_Free(stream);
        return false;
    }
    if (dict->stream != nullptr) {
        HPDF_Stream_Free(dict->stream);
    }
    dict->stream = stream;
    mark_deflated(dict);
    return true;
}

HPDF_Dict image_object(HPDF_Doc doc, const PackedImage& image, const QByteArray& data,
                       const char* color_space) {
    HPDF_Dict dict = HPDF_DictStream_New(doc->mmgr, doc->xref);
    if (dict == nullptr) {
        return nullptr;
    }
    dict->header.obj_class |= HPDF_OSUBCLASS_XOBJECT;
    const bool ok = HPDF_Dict_AddName(dict, "Type", "XObject") == HPDF_OK &&
                    HPDF_Dict_AddName(dict, "Subtype", "Image") == HPDF_OK &&
                    HPDF_Dict_AddNumber(dict, "Width", image.width) == HPDF_OK &&
                    HPDF_Dict_AddNumber(dict, "Height", image.height) == HPDF_OK &&
                    HPDF_Dict_AddName(dict, "ColorSpace", color_space) == HPDF_OK &&
                    HPDF_Dict_AddNumber(dict, "BitsPerComponent", 8) == HPDF_OK &&
                    set_stream_bytes(dict, data.constData(), static_cast<std::size_t>(data.size()));
    return ok ? dict : nullptr;
}

}  // namespace

std::optional<CardSheetPdf::Impl::SheetImage> CardSheetPdf::Impl::load_image(const QString& path) {
    const std::shared_ptr<const PackedImage> packed = packed_image(path);
    if (!packed) {
        return std::nullopt;
    }
    const HPDF_STATUS before = error;
    HPDF_Dict image = image_object(doc, *packed, packed->rgb, "DeviceRGB");
    if (image != nullptr && !packed->alpha.isEmpty()) {
        // The alpha plane as a soft mask keeps the picture's transparency.
        HPDF_Dict mask = image_object(doc, *packed, packed->alpha, "DeviceGray");
        if (mask == nullptr || HPDF_Dict_Add(image, "SMask", mask) != HPDF_OK) {
            image = nullptr;
        }
    }
    if (image == nullptr) {
        HPDF_ResetError(doc);
        error = before;
        return std::nullopt;
    }
    SheetImage out;
    out.image = image;
    out.width = packed->width;
    out.height = packed->height;
    return out;
}

void CardSheetPdf::Impl::share_page_resources() {
    HPDF_Dict resources = HPDF_Dict_New(doc->mmgr);
    HPDF_Array procs = HPDF_Array_New(doc->mmgr);
    HPDF_Array box = HPDF_Array_New(doc->mmgr);
    if (box != nullptr) {
        for (const double v : {0.0, 0.0, PAGE_WIDTH, PAGE_HEIGHT}) {
            HPDF_Array_AddNumber(box, static_cast<HPDF_INT32>(v));
        }
    }
    shared_fonts = HPDF_Dict_New(doc->mmgr);
    shared_xobjects = HPDF_Dict_New(doc->mmgr);
    if (resources == nullptr || procs == nullptr || box == nullptr || shared_fonts == nullptr ||
        shared_xobjects == nullptr) {
        failed = true;
        return;
    }
    for (const char* name : {"PDF", "Text", "ImageB", "ImageC", "ImageI"}) {
        HPDF_Array_AddName(procs, name);
    }
    const bool ok = HPDF_Dict_Add(resources, "ProcSet", procs) == HPDF_OK &&
                    HPDF_Dict_Add(resources, "Font", shared_fonts) == HPDF_OK &&
                    HPDF_Dict_Add(resources, "XObject", shared_xobjects) == HPDF_OK &&
                    HPDF_Dict_Add(doc->root_pages, "Resources", resources) == HPDF_OK &&
                    HPDF_Dict_Add(doc->root_pages, "MediaBox", box) == HPDF_OK;
    failed = failed || !ok;
}

HPDF_Font CardSheetPdf::Impl::font_for(CardFont font) {
    if (font == CardFont::HelveticaBold) {
        return helvetica;
    }
    auto load = [this](const QString& path) -> HPDF_Font {
        if (!utf_ready) {
            HPDF_UseUTFEncodings(doc);
            utf_ready = true;
        }
        const HPDF_STATUS before = error;
        const char* name =
            HPDF_LoadTTFontFromFile(doc, QFile::encodeName(path).constData(), HPDF_TRUE);
        HPDF_Font loaded = name != nullptr ? HPDF_GetFont(doc, name, "UTF-8") : nullptr;
        if (loaded == nullptr) {
            HPDF_ResetError(doc);
            error = before;
        }
        return loaded;
    };
    if (font == CardFont::UnicodeSans) {
        if (!unicode_tried) {
            unicode_tried = true;
            unicode_font = load(fonts->unicode_font_path());
        }
        return unicode_font;
    }
    if (!cjk_tried) {
        cjk_tried = true;
        cjk_font = load(fonts->cjk_font_path());
    }
    return cjk_font;
}

void CardSheetPdf::Impl::number(double v) {
    // In thousandths of a point, trailing zeros left out.
    long long m = std::llround(v * 1000);
    if (m < 0) {
        pending += '-';
        m = -m;
    }
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, m / 1000);
    pending.append(buf, static_cast<std::size_t>(res.ptr - buf));
    int frac = static_cast<int>(m % 1000);
    if (frac != 0) {
        char digits[4] = {static_cast<char>('0' + frac / 100),
                          static_cast<char>('0' + frac / 10 % 10),
                          static_cast<char>('0' + frac % 10), 0};
        int n = 3;
        while (digits[n - 1] == '0') {
            --n;
        }
        pending += '.';
        pending.append(digits, static_cast<std::size_t>(n));
    }
    pending += ' ';
}

void CardSheetPdf::Impl::rectangle(double x, double y, double w, double h, const char* paint) {
    number(x);
    number(y);
    number(w);
    number(h);
    pending += "re\n";
    pending += paint;
    pending += '\n';
}

void CardSheetPdf::Impl::hand_over() {
    if (!pending.empty()) {
        auto* attr = static_cast<HPDF_PageAttr>(page->attr);
        HPDF_Stream_Write(attr->stream, reinterpret_cast<const HPDF_BYTE*>(pending.data()),
                          static_cast<HPDF_UINT>(pending.size()));
        pending.clear();
    }
    // libharu selects its own fonts.
    text_font = nullptr;
}

void CardSheetPdf::Impl::draw_text_block(const std::vector<const ShapedLine*>& lines,
                                         const std::vector<double>& baselines, double center_x,
                                         double size) {
    bool helvetica_only = true;
    for (const ShapedLine* line : lines) {
        for (const TextRun& run : line->runs) {
            helvetica_only = helvetica_only && run.font == CardFont::HelveticaBold;
        }
    }
    if (helvetica_only) {
        // The common case, written straight into the page: one text object, each line placed
        // relative to the one before.
        pending += "BT\n";
        if (text_font != helvetica || text_size != size) {
            pending += '/';
            pending += helvetica_name;
            pending += ' ';
            number(size);
            pending += "Tf\n";
            text_font = helvetica;
            text_size = size;
        }
        double line_x = 0, line_y = 0;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const ShapedLine& line = *lines[k];
            if (line.runs.empty()) {
                continue;
            }
            const double x = center_x - line.width(size) / 2;
            number(x - line_x);
            number(baselines[k] - line_y);
            pending += "Td\n(";
            line_x = x;
            line_y = baselines[k];
            for (const char c : line.runs.front().bytes) {
                if (c == '(' || c == ')' || c == '\\') {
                    pending += '\\';
                }
                pending += c;
            }
            pending += ")Tj\n";
        }
        pending += "ET\n";
        return;
    }
    // Text in the embedded Unicode fonts goes through libharu, which encodes it and records the
    // glyphs that the font subset must hold.
    hand_over();
    HPDF_Page_BeginText(page);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        double x = center_x - lines[k]->width(size) / 2;
        for (const TextRun& run : lines[k]->runs) {
            if (HPDF_Font f = font_for(run.font)) {
                HPDF_Page_SetFontAndSize(page, f, static_cast<HPDF_REAL>(size));
                HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(x),
                                  static_cast<HPDF_REAL>(baselines[k]), run.bytes.constData());
            }
            x += run.units * size / 1000.0;
        }
    }
    HPDF_Page_EndText(page);
}

const CardSheetPdf::Impl::PreparedText& CardSheetPdf::Impl::prepared(const QString& title,
                                                                     int font_size,
                                                                     double wrap_width) {
    if (font_size != cells_font_size || wrap_width != cells_wrap_width) {
        cells.clear();
        cells_font_size = font_size;
        cells_wrap_width = wrap_width;
    }
    auto it = cells.find(title);
    if (it != cells.end()) {
        return it->second;
    }
    PreparedText text;
    const QString upper = card_upper(title);
    const double size = font_size;
    for (const QString& line : wrap_words(
             upper, wrap_width, [this, size](QStringView s) { return fonts->width(s, size); })) {
        text.lines.push_back(fonts->shape(line));
    }
    // The lines live in the vector's own buffer, which stays put when the entry is moved.
    for (const ShapedLine& line : text.lines) {
        text.pointers.push_back(&line);
    }
    return cells.emplace(title, std::move(text)).first->second;
}

void CardSheetPdf::Impl::draw_fitted(const SheetImage& image, double x, double y, double side) {
    const double scale = std::min(side / image.width, side / image.height);
    const double w = image.width * scale;
    const double h = image.height * scale;
    pending += "q\n";
    number(w);
    pending += "0 0 ";
    number(h);
    number(x + (side - w) / 2);
    number(y + (side - h) / 2);
    pending += "cm\n/";
    pending += HPDF_Page_GetXObjectName(page, image.image);
    pending += " Do\nQ\n";
}

bool CardSheetPdf::Impl::finish_page() {
    auto* attr = static_cast<HPDF_PageAttr>(page->attr);
    HPDF_Stream stream = attr->stream;
    if (stream == nullptr || attr->contents == nullptr) {
        return false;
    }
    if (!zs_ready) {
        hand_over();  // libharu compresses it at save instead
        return true;
    }
    const std::string* content = &pending;
    if (HPDF_Stream_Size(stream) > 0) {
        // Part of the page went through libharu: take the whole drawing back in order.
        hand_over();
        HPDF_UINT size = HPDF_Stream_Size(stream);
        raw.resize(size);
        HPDF_Stream_Seek(stream, 0, HPDF_SEEK_SET);
        if (HPDF_Stream_Read(stream, reinterpret_cast<HPDF_BYTE*>(raw.data()), &size) != HPDF_OK) {
            return false;
        }
        content = &raw;
    }
    packed.resize(deflateBound(&zs, static_cast<uLong>(content->size())));
    deflateReset(&zs);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content->data()));
    zs.avail_in = static_cast<uInt>(content->size());
    zs.next_out = reinterpret_cast<Bytef*>(packed.data());
    zs.avail_out = static_cast<uInt>(packed.size());
    const bool deflated = deflate(&zs, Z_FINISH) == Z_STREAM_END;
    pending.clear();
    if (!deflated) {
        return false;
    }
    const auto packed_size = static_cast<HPDF_UINT>(packed.size() - zs.avail_out);
    // The page's content becomes its compressed form, in a stream of exactly that size.
    HPDF_Stream small = HPDF_MemStream_New(attr->contents->mmgr, packed_size);
    if (small == nullptr ||
        HPDF_Stream_Write(small, reinterpret_cast<const HPDF_BYTE*>(packed.data()), packed_size) !=
            HPDF_OK) {
        if (small != nullptr) {
            HPDF_Stream_Free(small);
        }
        return false;
    }
    HPDF_Stream_Free(stream);
    attr->stream = small;
    attr->contents->stream = small;
    mark_deflated(attr->contents);
    return true;
}

CardSheetPdf::CardSheetPdf(const CardSheetAssets& assets) : impl_(std::make_unique<Impl>(assets)) {}

CardSheetPdf::~CardSheetPdf() = default;

bool CardSheetPdf::ok() const {
    return impl_->doc != nullptr && !impl_->failed;
}

void CardSheetPdf::begin_page() {
    Impl& d = *impl_;
    if (d.doc == nullptr || d.helvetica == nullptr) {
        d.failed = true;
        return;
    }
    d.page = HPDF_AddPage(d.doc);
    if (d.page == nullptr) {
        d.failed = true;
        return;
    }
    // The page inherits its media box and resources from the root; libharu's own font and image
    // names are registered in the shared resources.
    HPDF_Dict_RemoveElement(d.page, "MediaBox");
    HPDF_Dict_RemoveElement(d.page, "Resources");
    auto* attr = static_cast<HPDF_PageAttr>(d.page->attr);
    attr->fonts = d.shared_fonts;
    attr->xobjects = d.shared_xobjects;
    d.helvetica_name = HPDF_Page_GetLocalFontName(d.page, d.helvetica);
    d.pending.clear();
    d.text_font = nullptr;
    d.text_size = 0;
}

void CardSheetPdf::draw_card(const CardRect& card, const QString& number, const QString& game_name,
                             const CardRecord& titles, int font_size) {
    Impl& d = *impl_;
    if (d.page == nullptr || d.helvetica_name == nullptr) {
        return;
    }
    const CardGeometry g = card_geometry(card);

    // Black 3 point strokes for the whole card: frame, header outline and cells.
    d.pending += "0 0 0 RG\n3 w\n";
    d.rectangle(card.x, card.y, card.w, card.h, "S");
    d.pending += d.header_fill;
    d.rectangle(card.x, g.header_bottom, card.w, g.header_height, "B");
    d.pending += "0 0 0 rg\n";

    if (d.logo) {
        d.draw_fitted(*d.logo, card.x + 10, g.header_bottom + 5, g.logo_side);
    }
    if (d.qr) {
        d.draw_fitted(*d.qr, card.x + card.w - g.qr_side - 10, g.header_bottom + 10, g.qr_side);
    }

    if (game_name != d.header_name || d.header_line.runs.empty()) {
        d.header_name = game_name;
        d.header_line = d.fonts->shape(card_upper(game_name));
    }
    const double center = card.x + card.w / 2;
    const ShapedLine number_line = d.fonts->shape(QStringLiteral("CARD # ") + number);
    d.draw_text_block({&d.header_line}, {g.game_name_baseline}, center, 14);
    d.draw_text_block({&d.brand}, {g.brand_line_baseline}, center, 12);
    d.draw_text_block({&number_line}, {g.card_number_baseline}, center, 16);

    const double fs = font_size;
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column) {
            const std::size_t index = static_cast<std::size_t>(row * 5 + column);
            const CellOrigin cell = cell_origin(card, g, row, column);
            d.rectangle(cell.x, cell.y, g.cell_width, g.cell_height, "S");
            if (index >= titles.size()) {
                continue;
            }
            const Impl::PreparedText& text = d.prepared(titles[index], font_size, g.wrap_width);
            if (text.lines.empty()) {
                continue;
            }
            d.draw_text_block(
                text.pointers,
                cell_baselines(cell.y, g.cell_height, static_cast<int>(text.lines.size()), fs),
                cell.x + g.cell_width / 2, fs);
        }
    }
}

void CardSheetPdf::end_page() {
    Impl& d = *impl_;
    if (d.page == nullptr) {
        return;
    }
    if (!d.finish_page()) {
        d.failed = true;
    }
    d.page = nullptr;
}

Result<void> CardSheetPdf::save(const QString& path) {
    Impl& d = *impl_;
    auto failure = [&path](const QString& reason) {
        return Failure{QStringLiteral("Could not write \"%1\": %2").arg(path, reason)};
    };
    if (d.doc == nullptr) {
        return failure(QStringLiteral("the PDF writer could not start a document"));
    }
    if (d.failed || d.error != HPDF_OK) {
        return failure(QStringLiteral("the PDF writer failed (error 0x%1)")
                           .arg(static_cast<unsigned>(d.error), 4, 16, QLatin1Char('0')));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return failure(file.errorString());
    }
    // libharu writes the document straight into the file rather than into memory first.
    HPDF_Stream writer = HPDF_CallbackWriter_New(
        d.doc->mmgr,
        [](HPDF_Stream stream, const HPDF_BYTE* bytes, HPDF_UINT size) -> HPDF_STATUS {
            auto* out = static_cast<QSaveFile*>(stream->attr);
            return out->write(reinterpret_cast<const char*>(bytes), size) ==
                           static_cast<qint64>(size)
                       ? HPDF_OK
                       : HPDF_FILE_IO_ERROR;
        },
        &file);
    if (writer == nullptr) {
        file.cancelWriting();
        return failure(QStringLiteral("the PDF writer could not open its output"));
    }
    if (d.doc->stream != nullptr) {
        HPDF_Stream_Free(d.doc->stream);
    }
    d.doc->stream = writer;
    const HPDF_STATUS status = HPDF_SaveToStream(d.doc);
    // The writer points at this function's file: it must not outlive it.
    HPDF_Stream_Free(writer);
    d.doc->stream = nullptr;
    if (status != HPDF_OK) {
        const QString reason =
            file.error() != QFileDevice::NoError
                ? file.errorString()
                : QStringLiteral("the PDF writer failed (error 0x%1)")
                      .arg(static_cast<unsigned>(status), 4, 16, QLatin1Char('0'));
        file.cancelWriting();
        return failure(reason);
    }
    if (!file.commit()) {
        return failure(file.errorString());
    }
    return {};
}
