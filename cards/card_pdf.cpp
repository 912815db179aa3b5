#include "cards/card_pdf.h"

#include "cards/pdf_writer.h"
#include "cards/font_subset.h"
#include "common/palette.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QTextBoundaryFinder>

#include <zlib.h>

#include <algorithm>
#include <map>
#include <set>
#include <charconv>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <string>
#include <unordered_map>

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

// The glyphs of one embedded font that the document's text uses, by the font's own glyph
// number, with the text each first stood for (for text extraction). The font is embedded cut
// down to these, its glyph numbers kept.
struct UsedGlyphs {
    int slot = 0;  // the font's resource name is /F{slot}
    std::map<std::uint32_t, QString> text_of;
};

void append_hex4(std::string& out, std::uint16_t v) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += HEX[(v >> shift) & 0xF];
    }
}

void append_utf16_hex(std::string& out, const QString& text) {
    for (const QChar c : text) {
        append_hex4(out, c.unicode());
    }
}

// The CMap that maps the glyph numbers back to Unicode text, in logical order.
std::string to_unicode_cmap(const UsedGlyphs& used) {
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<std::uint32_t, const QString*>> named;
    for (const auto& [glyph, text] : used.text_of) {
        if (!text.isEmpty() && glyph <= 0xFFFF) {
            named.emplace_back(glyph, &text);
        }
    }
    for (std::size_t first = 0; first < named.size(); first += 100) {
        // At most 100 entries to a block.
        const std::size_t last = std::min(named.size(), first + 100);
        cmap += std::to_string(last - first) + " beginbfchar\n";
        for (std::size_t n = first; n < last; ++n) {
            cmap += '<';
            append_hex4(cmap, static_cast<std::uint16_t>(named[n].first));
            cmap += "> <";
            append_utf16_hex(cmap, *named[n].second);
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

// A font name from a family and style: letters, digits and hyphens only.
std::string font_name_from(const QRawFont& font) {
    std::string name;
    for (const QChar c : font.familyName() + QLatin1Char('-') + font.styleName()) {
        if (c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('-'))) {
            name += static_cast<char>(c.unicode());
        }
    }
    return name.empty() ? std::string("Embedded") : name;
}

// A glyph's advance in thousandths of the em, as the font's /W array gives it.
double glyph_width(const QRawFont& face, std::uint32_t glyph) {
    const QList<QPointF> advances =
        face.advancesForGlyphIndexes(QList<quint32>{glyph}, QRawFont::UseDesignMetrics);
    return advances.isEmpty() ? 0.0 : pdf_glyph_advance(advances[0].x());
}

// The six capital letters that mark a font as a subset, different for different glyph sets.
std::string subset_tag(const UsedGlyphs& used) {
    std::uint32_t h = 2166136261u;
    for (const auto& entry : used.text_of) {
        h = (h ^ entry.first) * 16777619u;
    }
    std::string tag;
    for (int i = 0; i < 6; ++i) {
        tag += static_cast<char>('A' + h % 26);
        h /= 26;
    }
    return tag;
}

// Compresses page contents on a thread of its own, in the order given, while the next page is
// drawn; the bytes are those the writer's own compression gives.
class PageDeflater {
public:
    PageDeflater() : thread_([this] { run(); }) {}
    ~PageDeflater() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    PageDeflater(const PageDeflater&) = delete;
    PageDeflater& operator=(const PageDeflater&) = delete;

    // The compressed data, or nothing when it could not be compressed.
    std::future<std::optional<std::string>> pack(std::string data) {
        std::promise<std::optional<std::string>> done;
        auto packed = done.get_future();
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back({std::move(data), std::move(done)});
        }
        wake_.notify_one();
        return packed;
    }

private:
    struct Job {
        std::string data;
        std::promise<std::optional<std::string>> done;
    };
    void run() {
        FlateCompressor compressor;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) {
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            std::string packed;
            if (compressor.pack(job.data, packed)) {
                job.done.set_value(std::move(packed));
            } else {
                job.done.set_value(std::nullopt);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;  // last, so that it starts once the rest is there
};

}  // namespace

// The smallest size a cell's line is set at to fit its cell.
constexpr double MIN_CELL_FONT_SIZE = 5.0;
// The step by which a title too tall for its cell is set smaller.
constexpr double CELL_FIT_STEP = 0.5;
// A line may be this much wider than the wrap width before it reaches the inner edges of the
// cell's 3 point borders: cw - 3 against cw - 6.
constexpr double CELL_BORDER_SPACE = 3.0;

struct CardSheetPdf::Impl {
    // An image written into the file, with its pixel size.
    struct SheetImage {
        std::string name;
        double width = 0, height = 0;
    };
    // The lines of one cell's title, shaped at one font size, each with the size it is set at.
    struct PreparedText {
        std::vector<ShapedLine> lines;
        std::vector<const ShapedLine*> pointers;
        std::vector<double> sizes;
        double block_size = 0;  // the size the lines' baselines are spaced for
        bool broken = false;    // a word had to be broken between characters
        PreparedText() = default;
        PreparedText(const PreparedText&) = delete;
        PreparedText& operator=(const PreparedText&) = delete;
        PreparedText(PreparedText&&) = default;
        PreparedText& operator=(PreparedText&&) = default;
    };

    Impl(const CardSheetAssets& a, const QString& path)
        : assets(a),
          fonts(shared_card_text_fonts(a.unicode_font_path, a.cjk_font_path)),
          file(path) {
        if (!file.open(QIODevice::WriteOnly)) {
            fail(file.errorString());
            return;
        }
        start();
    }

    void start() {
        writer = std::make_unique<PdfWriter>(file);
        catalog_id = writer->reserve();
        pages_id = writer->reserve();
        if (!assets.logo_path.isEmpty()) {
            logo = write_image(assets.logo_path, "Im1");
        }
        if (!assets.qr_path.isEmpty()) {
            qr = write_image(assets.qr_path, "Im2");
        }
        brand = fonts->shape(assets.brand_line);
        const QColor fill(LIGHT_HEADER);
        for (const double c : {fill.redF(), fill.greenF(), fill.blueF()}) {
            // Four decimals give back each 8-bit channel.
            char buf[16];
            const auto res = std::to_chars(buf, buf + sizeof buf, c, std::chars_format::fixed, 4);
            header_fill.append(buf, static_cast<std::size_t>(res.ptr - buf));
            header_fill += ' ';
        }
        header_fill += "rg\n";
        check_writer();
    }

    void fail(const QString& reason) {
        if (!failed) {
            failed = true;
            error = reason;
        }
    }
    void check_writer() {
        if (writer && writer->failed()) {
            fail(writer->error());
        }
    }

    std::optional<SheetImage> write_image(const QString& path, const char* name);
    // Appends to the page's drawing.
    void number(double v) {
        append_pdf_number(pending, v);
        pending += ' ';
    }
    void rectangle(double x, double y, double w, double h, const char* paint);
    void select_font(int slot, double size);
    void draw_shaped_line(const ShapedLine& line, double x, double baseline, double size,
                          double& line_x, double& line_y);
    UsedGlyphs& used_of(int face);
    void draw_text_block(const std::vector<const ShapedLine*>& lines,
                         const std::vector<double>& baselines, double center_x,
                         const std::vector<double>& sizes);
    void fit_line(const QString& text, double size, double wrap_width, double room,
                  PreparedText& out);
    // How far a line's text box reaches above and below its baseline, in ems.
    std::pair<double, double> line_extent(const ShapedLine& line) const;
    bool fits_height(const PreparedText& text, double cell_height) const;
    void lay_out(const QString& upper, double size, double wrap_width, PreparedText& text);
    const PreparedText& prepared(const QString& title, int font_size, double wrap_width,
                                 double cell_height);
    void draw_fitted(const SheetImage& image, double x, double y, double side);
    void write_page();
    // Writes the pages whose compression is done, in order, and waits for the oldest ones until
    // no more than `waiting` are left.
    void write_queued_pages(std::size_t waiting);
    void write_embedded_font(int face, const UsedGlyphs& used, int id);
    Result<void> finish();

    CardSheetAssets assets;
    std::shared_ptr<const CardTextFonts> fonts;
    QSaveFile file;
    std::unique_ptr<PdfWriter> writer;
    int catalog_id = 0, pages_id = 0;
    std::vector<int> page_ids;
    bool in_page = false;
    // Pages drawn and being compressed, oldest first, with the objects they will be written as.
    struct QueuedPage {
        int content_id = 0, page_id = 0;
        std::future<std::optional<std::string>> packed;
    };
    std::deque<QueuedPage> queued_pages;
    PageDeflater deflater;
    std::optional<SheetImage> logo, qr;
    std::vector<std::pair<std::string, int>> image_ids;  // resource name and object
    ShapedLine brand;
    // The current page's drawing, compressed and written out when the page ends.
    std::string pending;
    std::string header_fill;
    // The text state of the current page, so a font is only selected when it changes.
    int text_font = 1;
    double text_size = 0;
    // The glyphs used of each embedded font, by face.
    std::map<int, UsedGlyphs> used_faces;
    int next_slot = 2;
    // Titles shaped and wrapped at the current font size and wrap width; a game has few titles.
    std::unordered_map<QString, PreparedText> cells;
    int cells_font_size = 0;
    double cells_wrap_width = 0;
    double cells_cell_height = 0;
    // The last game name shaped for a header.
    QString header_name;
    ShapedLine header_line;
    bool failed = false;
    bool finished = false;
    QString error;
};

std::optional<CardSheetPdf::Impl::SheetImage> CardSheetPdf::Impl::write_image(const QString& path,
                                                                              const char* name) {
    const std::shared_ptr<const PackedImage> packed = packed_image(path);
    if (!packed) {
        return std::nullopt;
    }
    std::string size = "/Width " + std::to_string(packed->width) + " /Height " +
                       std::to_string(packed->height) + " /BitsPerComponent 8";
    const std::string_view rgb(packed->rgb.constData(),
                               static_cast<std::size_t>(packed->rgb.size()));
    const int id = writer->reserve();
    if (packed->alpha.isEmpty()) {
        writer->write_deflated_stream(
            id, "/Type /XObject /Subtype /Image /ColorSpace /DeviceRGB " + size, rgb);
    } else {
        const int mask_id = writer->reserve();
        writer->write_deflated_stream(id,
                                      "/Type /XObject /Subtype /Image /ColorSpace /DeviceRGB " +
                                          size + " /SMask " + std::to_string(mask_id) + " 0 R",
                                      rgb);
        writer->write_deflated_stream(
            mask_id, "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray " + size,
            std::string_view(packed->alpha.constData(),
                             static_cast<std::size_t>(packed->alpha.size())));
    }
    image_ids.emplace_back(name, id);
    return SheetImage{name, static_cast<double>(packed->width),
                      static_cast<double>(packed->height)};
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

void CardSheetPdf::Impl::select_font(int slot, double size) {
    if (slot != text_font || size != text_size) {
        pending += "/F" + std::to_string(slot) + ' ';
        number(size);
        pending += "Tf\n";
        text_font = slot;
        text_size = size;
    }
}

UsedGlyphs& CardSheetPdf::Impl::used_of(int face) {
    auto [it, added] = used_faces.try_emplace(face);
    if (added) {
        it->second.slot = next_slot++;
    }
    return it->second;
}

void CardSheetPdf::Impl::draw_shaped_line(const ShapedLine& line, double x, double baseline,
                                          double size, double& line_x, double& line_y) {
    // The line's text in logical order, for extraction; the glyphs below are in drawing order.
    // Right-to-left text is drawn in visual order as every PDF writer does, and readers turn it
    // back by its direction; a replacement text would be turned a second time.
    if (line.right_to_left) {
        pending += "/Span BMC\n";
    } else {
        pending += "/Span << /ActualText <FEFF";
        append_utf16_hex(pending, line.text);
        pending += "> >> BDC\n";
    }
    const double scale = size / 1000.0;
    std::size_t k = 0;
    while (k < line.glyphs.size()) {
        // A stretch of glyphs in one font on one baseline: placed once, then each glyph's
        // offset from where the one before leaves the pen, in thousandths of the size.
        const PlacedGlyph& first = line.glyphs[k];
        UsedGlyphs& used = used_of(first.face);
        select_font(used.slot, size);
        const double gx = x + first.x * scale;
        const double gy = baseline + first.y * scale;
        number(gx - line_x);
        number(gy - line_y);
        pending += "Td\n[<";
        line_x = gx;
        line_y = gy;
        double pen = first.x;
        for (; k < line.glyphs.size(); ++k) {
            const PlacedGlyph& g = line.glyphs[k];
            if (g.face != first.face || std::abs(g.y - first.y) > 1e-3) {
                break;
            }
            const double shift = pen - g.x;
            if (std::abs(shift) >= 0.0005) {
                pending += "> ";
                number(shift);
                pending += '<';
            }
            auto [it, added] = used.text_of.try_emplace(g.glyph, g.text);
            if (!added && it->second.isEmpty()) {
                it->second = g.text;
            }
            append_hex4(pending, static_cast<std::uint16_t>(g.glyph));
            pen = g.x + g.advance;
        }
        pending += ">] TJ\n";
    }
    pending += "EMC\n";
}

void CardSheetPdf::Impl::draw_text_block(const std::vector<const ShapedLine*>& lines,
                                         const std::vector<double>& baselines, double center_x,
                                         const std::vector<double>& sizes) {
    // One text object; each run is placed relative to the one before.
    pending += "BT\n";
    double line_x = 0, line_y = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const ShapedLine& line = *lines[k];
        const double size = sizes[k];
        double x = center_x - line.width(size) / 2;
        if (line.shaped()) {
            draw_shaped_line(line, x, baselines[k], size, line_x, line_y);
            continue;
        }
        for (const TextRun& run : line.runs) {
            select_font(1, size);
            number(x - line_x);
            number(baselines[k] - line_y);
            pending += "Td\n";
            line_x = x;
            line_y = baselines[k];
            append_pdf_literal(pending,
                               std::string_view(run.bytes.constData(),
                                                static_cast<std::size_t>(run.bytes.size())));
            pending += " Tj\n";
            x += run.units * size / 1000.0;
        }
    }
    pending += "ET\n";
}

void CardSheetPdf::Impl::fit_line(const QString& text, double size, double wrap_width, double room,
                                  PreparedText& out) {
    ShapedLine line = fonts->shape(text);
    const double width = line.width(size);
    if (width <= room) {
        out.lines.push_back(std::move(line));
        out.sizes.push_back(size);
        return;
    }
    // Wider than the room between the cell's borders (a long word standing alone): set smaller
    // until it fits the wrap width, on the same baseline, so it never reaches the borders or the
    // neighbours.
    const double fitted = std::floor(size * wrap_width / width * 100.0) / 100.0;
    if (fitted >= MIN_CELL_FONT_SIZE) {
        out.lines.push_back(std::move(line));
        out.sizes.push_back(fitted);
        return;
    }
    // Too long even at the smallest size: broken between characters into lines that fit.
    out.broken = true;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0, end = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        const QStringView candidate = QStringView(text).mid(start, next - start);
        if (end > start && fonts->width(candidate, MIN_CELL_FONT_SIZE) > wrap_width) {
            out.lines.push_back(fonts->shape(QStringView(text).mid(start, end - start)));
            out.sizes.push_back(MIN_CELL_FONT_SIZE);
            start = end;
        }
        end = next;
    }
    if (end > start) {
        out.lines.push_back(fonts->shape(QStringView(text).mid(start, end - start)));
        out.sizes.push_back(MIN_CELL_FONT_SIZE);
    }
}

std::pair<double, double> CardSheetPdf::Impl::line_extent(const ShapedLine& line) const {
    if (!line.shaped()) {
        // Helvetica-Bold's standard ascender and descender.
        return {0.718, 0.207};
    }
    // The embedded fonts' own, as their descriptors give them, and any glyph set above or
    // below the baseline.
    double above = 0, below = 0;
    for (const PlacedGlyph& g : line.glyphs) {
        const QRawFont& face = fonts->face(g.face);
        above = std::max(above, (std::round(face.ascent()) + g.y) / 1000.0);
        below = std::max(below, (std::round(face.descent()) - g.y) / 1000.0);
    }
    return {above, below};
}

bool CardSheetPdf::Impl::fits_height(const PreparedText& text, double cell_height) const {
    const std::vector<double> baselines =
        cell_baselines(0, cell_height, static_cast<int>(text.lines.size()), text.block_size);
    for (std::size_t k = 0; k < text.lines.size(); ++k) {
        const auto [above, below] = line_extent(text.lines[k]);
        if (baselines[k] + above * text.sizes[k] > cell_height + 1e-6 ||
            baselines[k] - below * text.sizes[k] < -1e-6) {
            return false;
        }
    }
    return true;
}

void CardSheetPdf::Impl::lay_out(const QString& upper, double size, double wrap_width,
                                 PreparedText& text) {
    text.lines.clear();
    text.sizes.clear();
    text.broken = false;
    text.block_size = size;
    for (const QString& line : wrap_words(
             upper, wrap_width, [this, size](QStringView s) { return fonts->width(s, size); })) {
        fit_line(line, size, wrap_width, wrap_width + CELL_BORDER_SPACE, text);
    }
}

const CardSheetPdf::Impl::PreparedText& CardSheetPdf::Impl::prepared(const QString& title,
                                                                     int font_size,
                                                                     double wrap_width,
                                                                     double cell_height) {
    if (font_size != cells_font_size || wrap_width != cells_wrap_width ||
        cell_height != cells_cell_height) {
        cells.clear();
        cells_font_size = font_size;
        cells_wrap_width = wrap_width;
        cells_cell_height = cell_height;
    }
    auto it = cells.find(title);
    if (it != cells.end()) {
        return it->second;
    }
    PreparedText text;
    const QString upper = card_upper(title);
    // A title with more lines than the cell holds is set smaller, half a point at a time, until
    // its lines fit between the cell's top and bottom edges; at the smallest size it stays as it
    // falls.
    for (double size = font_size;; size -= CELL_FIT_STEP) {
        size = std::max(size, MIN_CELL_FONT_SIZE);
        lay_out(upper, size, wrap_width, text);
        // A word broken into several lines sets the whole title at the smallest size, so its
        // lines stay close together in the cell.
        if (text.broken && size > MIN_CELL_FONT_SIZE) {
            size = MIN_CELL_FONT_SIZE;
            lay_out(upper, size, wrap_width, text);
        }
        if (size <= MIN_CELL_FONT_SIZE || fits_height(text, cell_height)) {
            break;
        }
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
    pending += image.name;
    pending += " Do\nQ\n";
}

void CardSheetPdf::Impl::write_page() {
    const int content_id = writer->reserve();
    const int page_id = writer->reserve();
    queued_pages.push_back({content_id, page_id, deflater.pack(std::move(pending))});
    page_ids.push_back(page_id);
    pending = std::string();
    // Two pages at most wait for their compression, so memory stays flat.
    write_queued_pages(2);
}

void CardSheetPdf::Impl::write_queued_pages(std::size_t waiting) {
    while (!queued_pages.empty() && !failed &&
           (queued_pages.size() > waiting ||
            queued_pages.front().packed.wait_for(std::chrono::seconds(0)) ==
                std::future_status::ready)) {
        QueuedPage page = std::move(queued_pages.front());
        queued_pages.pop_front();
        const std::optional<std::string> packed = page.packed.get();
        if (!packed) {
            fail(QStringLiteral("the PDF writer could not compress a stream"));
            return;
        }
        writer->write_deflated_stream(page.content_id, {}, *packed);
        writer->write_object(page.page_id, "<< /Type /Page /Parent " + std::to_string(pages_id) +
                                               " 0 R /Contents " + std::to_string(page.content_id) +
                                               " 0 R >>");
        check_writer();
    }
}

void CardSheetPdf::Impl::write_embedded_font(int face_index, const UsedGlyphs& used, int id) {
    const QRawFont& face = fonts->face(face_index);
    std::set<std::uint32_t> glyphs;
    for (const auto& entry : used.text_of) {
        glyphs.insert(entry.first);
    }
    const std::optional<QByteArray> program = subset_font(face, glyphs);
    if (!program) {
        fail(QStringLiteral("the font \"%1\" cannot be embedded").arg(face.familyName()));
        return;
    }
    const int cid_id = writer->reserve();
    const int descriptor_id = writer->reserve();
    const int program_id = writer->reserve();
    const int unicode_id = writer->reserve();
    const std::string name = "/" + subset_tag(used) + "+" + font_name_from(face);
    auto ref = [](int object) { return std::to_string(object) + " 0 R"; };

    writer->write_object(id, "<< /Type /Font /Subtype /Type0 /BaseFont " + name +
                                 " /Encoding /Identity-H /DescendantFonts [" + ref(cid_id) +
                                 "] /ToUnicode " + ref(unicode_id) + " >>");
    // The advances the glyphs were placed with, and the box around them.
    std::string widths;
    QRectF box;
    for (const std::uint32_t glyph : glyphs) {
        widths += std::to_string(glyph) + " [";
        append_pdf_number(widths, glyph_width(face, glyph));
        widths += "] ";
        box = box.united(face.boundingRect(glyph));
    }
    writer->write_object(cid_id, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
                                     " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity)"
                                     " /Supplement 0 >> /FontDescriptor " +
                                     ref(descriptor_id) + " /DW 1000 /W [" + widths +
                                     "] /CIDToGIDMap /Identity >>");
    auto units = [](double v) { return std::to_string(static_cast<int>(std::lround(v))); };
    writer->write_object(descriptor_id,
                         "<< /Type /FontDescriptor /FontName " + name + " /Flags 4 /FontBBox [" +
                             units(box.left()) + " " + units(-box.bottom()) + " " +
                             units(box.right()) + " " + units(-box.top()) +
                             "] /ItalicAngle 0 /Ascent " + units(face.ascent()) + " /Descent " +
                             units(-face.descent()) + " /CapHeight " + units(face.capHeight()) +
                             " /StemV 120 /FontFile2 " + ref(program_id) + " >>");
    writer->write_stream(
        program_id, "/Length1 " + std::to_string(program->size()),
        std::string_view(program->constData(), static_cast<std::size_t>(program->size())));
    writer->write_stream(unicode_id, {}, to_unicode_cmap(used));
}

Result<void> CardSheetPdf::Impl::finish() {
    const QString path = file.fileName();
    auto failure = [&path](const QString& reason) {
        return Failure{QStringLiteral("Could not write \"%1\": %2").arg(path, reason)};
    };
    if (finished) {
        return failure(QStringLiteral("the document was already finished"));
    }
    finished = true;
    if (in_page && !failed) {
        write_page();
    }
    in_page = false;
    write_queued_pages(0);
    // Fonts and resources come last: only now is it known which glyphs the cards use.
    if (!failed) {
        const int helvetica_id = writer->reserve();
        writer->write_object(helvetica_id,
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold"
                             " /Encoding /WinAnsiEncoding >>");
        std::string font_entries = "/F1 " + std::to_string(helvetica_id) + " 0 R";
        for (const auto& [face, used] : used_faces) {
            const int font_id = writer->reserve();
            write_embedded_font(face, used, font_id);
            font_entries +=
                " /F" + std::to_string(used.slot) + " " + std::to_string(font_id) + " 0 R";
        }
        std::string images;
        for (const auto& [name, id] : image_ids) {
            images += "/" + name + " " + std::to_string(id) + " 0 R ";
        }
        // The media box and the resources are inherited by every page from the page tree's root.
        writer->begin_object(pages_id);
        writer->put(
            "<< /Type /Pages /MediaBox [0 0 612 792] /Resources << /ProcSet [/PDF /Text "
            "/ImageB /ImageC /ImageI] /Font << " +
            font_entries + " >> /XObject << " + images + ">> >> /Count " +
            std::to_string(page_ids.size()) + " /Kids [");
        std::string kids;
        for (const int id : page_ids) {
            kids += std::to_string(id) + " 0 R ";
            if (kids.size() >= 16384) {
                writer->put(kids);
                kids.clear();
            }
        }
        writer->put(kids + "] >>");
        writer->end_object();
        writer->write_object(catalog_id,
                             "<< /Type /Catalog /Pages " + std::to_string(pages_id) + " 0 R >>");
        const int info_id = writer->reserve();
        const QString created =
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
        writer->write_object(
            info_id, "<< /Producer (Dorravan) /CreationDate (D:" + created.toStdString() + "Z) >>");
        writer->finish(catalog_id, info_id);
        check_writer();
    }
    if (failed) {
        file.cancelWriting();
        return failure(error);
    }
    if (!file.commit()) {
        return failure(file.errorString());
    }
    return {};
}

CardSheetPdf::CardSheetPdf(const CardSheetAssets& assets, const QString& path)
    : impl_(std::make_unique<Impl>(assets, path)) {}

// An unfinished document is dropped: QSaveFile removes what was written.
CardSheetPdf::~CardSheetPdf() = default;

bool CardSheetPdf::ok() const {
    return !impl_->failed && !impl_->finished;
}

void CardSheetPdf::begin_page() {
    Impl& d = *impl_;
    if (d.in_page) {
        d.write_page();
    }
    d.in_page = true;
    d.pending.clear();
    d.text_size = 0;
}

void CardSheetPdf::draw_card(const CardRect& card, const QString& number, const QString& game_name,
                             const CardRecord& titles, int font_size) {
    Impl& d = *impl_;
    if (!d.in_page || d.failed) {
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
    d.draw_text_block({&d.header_line}, {g.game_name_baseline}, center, {14});
    d.draw_text_block({&d.brand}, {g.brand_line_baseline}, center, {12});
    d.draw_text_block({&number_line}, {g.card_number_baseline}, center, {16});

    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column) {
            const std::size_t index =
                static_cast<std::size_t>(row) * 5 + static_cast<std::size_t>(column);
            const CellOrigin cell = cell_origin(card, g, row, column);
            d.rectangle(cell.x, cell.y, g.cell_width, g.cell_height, "S");
            if (index >= titles.size()) {
                continue;
            }
            const Impl::PreparedText& text =
                d.prepared(titles[index], font_size, g.wrap_width, g.cell_height);
            if (text.lines.empty()) {
                continue;
            }
            d.draw_text_block(text.pointers,
                              cell_baselines(cell.y, g.cell_height,
                                             static_cast<int>(text.lines.size()), text.block_size),
                              cell.x + g.cell_width / 2, text.sizes);
        }
    }
}

void CardSheetPdf::end_page() {
    Impl& d = *impl_;
    if (!d.in_page) {
        return;
    }
    d.in_page = false;
    if (!d.failed) {
        d.write_page();
    }
}

Result<void> CardSheetPdf::finish() {
    return impl_->finish();
}

Result<void> check_card_sheet_writer() {
    // A one-page document through the same writer and compressor, in memory.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    PdfWriter writer(buffer);
    const int catalog = writer.reserve();
    const int pages = writer.reserve();
    const int page = writer.reserve();
    const int content = writer.reserve();
    writer.write_object(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
    writer.write_object(pages, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    writer.write_object(page,
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    writer.write_stream(content, {}, "0 0 0 RG 3 w 30 40 552 340 re S");
    const bool written = writer.finish(catalog, 0);
    const QByteArray& bytes = buffer.data();
    if (!written || !bytes.startsWith("%PDF-1.4") || !bytes.endsWith("%%EOF\n")) {
        return Failure{
            QStringLiteral("the PDF writer cannot write a document (%1)").arg(writer.error())};
    }
    return {};
}
