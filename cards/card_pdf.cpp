#include "cards/card_pdf.h"

#include "common/palette.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include <hpdf.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>
#include <zlib.h>

#include <array>
#include <string>

struct CardSheetPdf::Impl {
    // A fitted image: the libharu handle and its pixel size.
    struct SheetImage {
        HPDF_Image image = nullptr;
        double width = 0, height = 0;
    };
    // The lines of one cell's title, shaped at one font size.
    struct PreparedText {
        std::vector<ShapedLine> lines;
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
        if (!assets.logo_path.isEmpty()) {
            logo = load_image(assets.logo_path);
        }
        if (!assets.qr_path.isEmpty()) {
            qr = load_image(assets.qr_path);
        }
        brand = fonts->shape(assets.brand_line);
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
    HPDF_Font font_for(CardFont font);
    void set_font(CardFont font, double size);
    void show_line(const ShapedLine& line, double center_x, double baseline, double size);
    const PreparedText& prepared(const QString& title, int font_size, double wrap_width);
    void draw_fitted(const SheetImage& image, double x, double y, double side);
    bool finish_page();

    CardSheetAssets assets;
    std::shared_ptr<const CardTextFonts> fonts;
    HPDF_Doc doc = nullptr;
    HPDF_Page page = nullptr;
    HPDF_Font helvetica = nullptr;
    HPDF_Font unicode_font = nullptr;
    HPDF_Font cjk_font = nullptr;
    bool unicode_tried = false, cjk_tried = false, utf_ready = false;
    std::optional<SheetImage> logo, qr;
    ShapedLine brand;
    // The text state of the current page, so a font is only selected when it changes.
    HPDF_Font current_font = nullptr;
    double current_size = 0;
    // Titles shaped and wrapped at the current font size and wrap width; a game has few titles.
    QHash<QString, PreparedText> cells;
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

QByteArray png_bytes(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        return {};
    }
    return out;
}

}  // namespace

std::optional<CardSheetPdf::Impl::SheetImage> CardSheetPdf::Impl::load_image(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    auto load_png = [this](const QByteArray& png) -> HPDF_Image {
        const HPDF_STATUS before = error;
        HPDF_Image image = HPDF_LoadPngImageFromMem(
            doc, reinterpret_cast<const HPDF_BYTE*>(png.constData()),
            static_cast<HPDF_UINT>(png.size()));
        if (image == nullptr) {
            // A picture libharu cannot read is left out; the document itself is still good.
            HPDF_ResetError(doc);
            error = before;
        }
        return image;
    };
    HPDF_Image image = nullptr;
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) {
        image = load_png(bytes);
    }
    if (image == nullptr) {
        // Anything else Qt can read (JPEG, 16-bit or interlaced PNG) goes in as an 8-bit PNG,
        // keeping its transparency.
        QImage decoded;
        if (!decoded.loadFromData(bytes) || decoded.isNull()) {
            return std::nullopt;
        }
        decoded = decoded.convertToFormat(decoded.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                                    : QImage::Format_RGB888);
        const QByteArray png = png_bytes(decoded);
        if (png.isEmpty()) {
            return std::nullopt;
        }
        image = load_png(png);
    }
    if (image == nullptr) {
        return std::nullopt;
    }
    // libharu compresses the colour data but not the alpha mask it splits off.
    if (auto* smask = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(image, "SMask", HPDF_OCLASS_DICT))) {
        smask->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
    }
    SheetImage out;
    out.image = image;
    out.width = HPDF_Image_GetWidth(image);
    out.height = HPDF_Image_GetHeight(image);
    if (out.width <= 0 || out.height <= 0) {
        return std::nullopt;
    }
    return out;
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

void CardSheetPdf::Impl::set_font(CardFont font, double size) {
    HPDF_Font f = font_for(font);
    if (f != nullptr && (f != current_font || size != current_size)) {
        HPDF_Page_SetFontAndSize(page, f, static_cast<HPDF_REAL>(size));
        current_font = f;
        current_size = size;
    }
}

void CardSheetPdf::Impl::show_line(const ShapedLine& line, double center_x, double baseline,
                                   double size) {
    double x = center_x - line.width(size) / 2;
    for (const TextRun& run : line.runs) {
        set_font(run.font, size);
        if (font_for(run.font) != nullptr) {
            HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(baseline),
                              run.bytes.constData());
        }
        x += run.units * size / 1000.0;
    }
}

const CardSheetPdf::Impl::PreparedText& CardSheetPdf::Impl::prepared(const QString& title, int font_size,
                                                 double wrap_width) {
    if (font_size != cells_font_size || wrap_width != cells_wrap_width) {
        cells.clear();
        cells_font_size = font_size;
        cells_wrap_width = wrap_width;
    }
    auto it = cells.find(title);
    if (it != cells.end()) {
        return *it;
    }
    PreparedText text;
    const QString upper = card_upper(title);
    const double size = font_size;
    for (const QString& line :
         wrap_words(upper, wrap_width,
                    [this, size](QStringView s) { return fonts->width(s, size); })) {
        text.lines.push_back(fonts->shape(line));
    }
    return *cells.insert(title, std::move(text));
}

void CardSheetPdf::Impl::draw_fitted(const SheetImage& image, double x, double y, double side) {
    const double scale = std::min(side / image.width, side / image.height);
    const double w = image.width * scale;
    const double h = image.height * scale;
    HPDF_Page_DrawImage(page, image.image, static_cast<HPDF_REAL>(x + (side - w) / 2),
                        static_cast<HPDF_REAL>(y + (side - h) / 2), static_cast<HPDF_REAL>(w),
                        static_cast<HPDF_REAL>(h));
}

bool CardSheetPdf::Impl::finish_page() {
    auto* attr = static_cast<HPDF_PageAttr>(page->attr);
    HPDF_Stream stream = attr->stream;
    if (!zs_ready || stream == nullptr || attr->contents == nullptr) {
        return true;  // libharu compresses it at save instead
    }
    HPDF_UINT size = HPDF_Stream_Size(stream);
    raw.resize(size);
    if (size > 0) {
        HPDF_Stream_Seek(stream, 0, HPDF_SEEK_SET);
        if (HPDF_Stream_Read(stream, reinterpret_cast<HPDF_BYTE*>(raw.data()), &size) != HPDF_OK) {
            return false;
        }
    }
    packed.resize(deflateBound(&zs, static_cast<uLong>(raw.size())));
    deflateReset(&zs);
    zs.next_in = reinterpret_cast<Bytef*>(raw.data());
    zs.avail_in = static_cast<uInt>(raw.size());
    zs.next_out = reinterpret_cast<Bytef*>(packed.data());
    zs.avail_out = static_cast<uInt>(packed.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) {
        return false;
    }
    const auto packed_size = static_cast<HPDF_UINT>(packed.size() - zs.avail_out);
    // The page's drawing is replaced by its compressed form in a stream of exactly that size.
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
    // libharu drops a /Filter entry from a stream it does not filter itself, so the entry is
    // written by the dictionary's own write hook instead.
    attr->contents->filter = HPDF_STREAM_FILTER_NONE;
    attr->contents->write_fn = [](HPDF_Dict, HPDF_Stream out) {
        return HPDF_Stream_WriteStr(out, "/Filter /FlateDecode\012");
    };
    return true;
}

CardSheetPdf::CardSheetPdf(const CardSheetAssets& assets)
    : impl_(std::make_unique<Impl>(assets)) {}

CardSheetPdf::~CardSheetPdf() = default;

bool CardSheetPdf::ok() const { return impl_->doc != nullptr && !impl_->failed; }

void CardSheetPdf::begin_page() {
    Impl& d = *impl_;
    if (d.doc == nullptr) {
        return;
    }
    d.page = HPDF_AddPage(d.doc);
    if (d.page == nullptr) {
        d.failed = true;
        return;
    }
    HPDF_Page_SetWidth(d.page, static_cast<HPDF_REAL>(PAGE_WIDTH));
    HPDF_Page_SetHeight(d.page, static_cast<HPDF_REAL>(PAGE_HEIGHT));
    d.current_font = nullptr;
    d.current_size = 0;
}

void CardSheetPdf::draw_card(const CardRect& card, const QString& number,
                             const QString& game_name, const CardRecord& titles, int font_size) {
    Impl& d = *impl_;
    if (d.page == nullptr) {
        return;
    }
    HPDF_Page page = d.page;
    const CardGeometry g = card_geometry(card);
    const auto r = [](double v) { return static_cast<HPDF_REAL>(v); };

    HPDF_Page_SetRGBStroke(page, 0, 0, 0);
    HPDF_Page_SetLineWidth(page, 3);
    HPDF_Page_Rectangle(page, r(card.x), r(card.y), r(card.w), r(card.h));
    HPDF_Page_Stroke(page);

    const QColor header(LIGHT_HEADER);
    HPDF_Page_SetRGBFill(page, r(header.redF()), r(header.greenF()), r(header.blueF()));
    HPDF_Page_Rectangle(page, r(card.x), r(g.header_bottom), r(card.w), r(g.header_height));
    HPDF_Page_FillStroke(page);
    HPDF_Page_SetRGBFill(page, 0, 0, 0);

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
    HPDF_Page_BeginText(page);
    d.show_line(d.header_line, center, g.game_name_baseline, 14);
    d.show_line(d.brand, center, g.brand_line_baseline, 12);
    d.show_line(d.fonts->shape(QStringLiteral("CARD # ") + number), center,
                g.card_number_baseline, 16);
    HPDF_Page_EndText(page);

    const double fs = font_size;
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column) {
            const std::size_t index = static_cast<std::size_t>(row * 5 + column);
            const CellOrigin cell = cell_origin(card, g, row, column);
            HPDF_Page_Rectangle(page, r(cell.x), r(cell.y), r(g.cell_width), r(g.cell_height));
            HPDF_Page_Stroke(page);
            if (index >= titles.size()) {
                continue;
            }
            const Impl::PreparedText& text = d.prepared(titles[index], font_size, g.wrap_width);
            if (text.lines.empty()) {
                continue;
            }
            const std::vector<double> baselines = cell_baselines(
                cell.y, g.cell_height, static_cast<int>(text.lines.size()), fs);
            HPDF_Page_BeginText(page);
            for (std::size_t k = 0; k < text.lines.size(); ++k) {
                d.show_line(text.lines[k], cell.x + g.cell_width / 2, baselines[k], fs);
            }
            HPDF_Page_EndText(page);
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
    if (HPDF_SaveToStream(d.doc) != HPDF_OK) {
        return failure(QStringLiteral("the PDF writer failed (error 0x%1)")
                           .arg(static_cast<unsigned>(d.error), 4, 16, QLatin1Char('0')));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return failure(file.errorString());
    }
    std::array<HPDF_BYTE, 64 * 1024> chunk{};
    for (;;) {
        HPDF_UINT32 size = chunk.size();
        const HPDF_STATUS status = HPDF_ReadFromStream(d.doc, chunk.data(), &size);
        if (size > 0 &&
            file.write(reinterpret_cast<const char*>(chunk.data()), size) != static_cast<qint64>(size)) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return failure(reason);
        }
        if (status == HPDF_STREAM_EOF) {
            break;
        }
        if (status != HPDF_OK) {
            file.cancelWriting();
            return failure(QStringLiteral("the PDF writer failed (error 0x%1)")
                               .arg(static_cast<unsigned>(status), 4, 16, QLatin1Char('0')));
        }
    }
    if (!file.commit()) {
        return failure(file.errorString());
    }
    return {};
}
