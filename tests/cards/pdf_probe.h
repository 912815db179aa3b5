#pragma once

// Reading card sheets back: words with their positions through poppler, drawing operators from
// the decompressed page contents, and pixels from poppler's renderer.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

namespace pdf_probe {

struct Word {
    QString text;
    double x_min = 0, x_max = 0;
    double y_min = 0, y_max = 0;  // PDF coordinates, y up
    double baseline = 0;          // for Helvetica-Bold text
    double font_size = 0;
    double center_x() const { return (x_min + x_max) / 2; }
};

struct Page {
    double width = 0, height = 0;
    std::vector<Word> words;
};

inline QString to_qstring(const poppler::ustring& s) {
    const std::vector<char> utf8 = s.to_utf8();
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::vector<Page> read_pages(const QString& path) {
    std::vector<Page> pages;
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
    if (!doc) {
        return pages;
    }
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> p(doc->create_page(i));
        Page page;
        const poppler::rectf box = p->page_rect();
        page.width = box.width();
        page.height = box.height();
        for (const poppler::text_box& t : p->text_list(poppler::page::text_list_include_font)) {
            Word w;
            w.text = to_qstring(t.text());
            const poppler::rectf b = t.bbox();
            w.x_min = b.left();
            w.x_max = b.right();
            w.y_max = page.height - b.top();
            w.y_min = page.height - b.bottom();
            w.font_size = t.get_font_size();
            // poppler's box runs from the font's descent (-0.207 em for Helvetica-Bold) below
            // the baseline to its ascent above.
            w.baseline = w.y_min + 0.207 * w.font_size;
            page.words.push_back(w);
        }
        pages.push_back(std::move(page));
    }
    return pages;
}

inline QByteArray inflate_bytes(const QByteArray& in) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        return {};
    }
    QByteArray out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = static_cast<uInt>(in.size());
    char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, static_cast<qsizetype>(sizeof buf - zs.avail_out));
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// The page content streams in file order: the decompressed streams that draw text.
inline std::vector<QByteArray> content_streams(const QString& path) {
    QFile file(path);
    std::vector<QByteArray> out;
    if (!file.open(QIODevice::ReadOnly)) {
        return out;
    }
    const QByteArray data = file.readAll();
    qsizetype at = 0;
    for (;;) {
        qsizetype start = data.indexOf("stream", at);
        if (start < 0) {
            break;
        }
        if (start >= 3 && data.mid(start - 3, 3) == "end") {
            at = start + 6;
            continue;
        }
        start += 6;
        if (data[start] == '\r') {
            ++start;
        }
        if (data[start] == '\n') {
            ++start;
        }
        const qsizetype end = data.indexOf("endstream", start);
        if (end < 0) {
            break;
        }
        const QByteArray body = inflate_bytes(data.mid(start, end - start));
        if (body.contains(" re\n") && body.contains("BT")) {
            out.push_back(body);
        }
        at = end + 9;
    }
    return out;
}

struct Rect {
    double x, y, w, h;
    QString paint;  // "S" stroked, "B" filled and stroked
};

// The rectangles of a content stream with the operator that paints them.
inline std::vector<Rect> rectangles(const QByteArray& content) {
    std::vector<Rect> out;
    const QStringList tokens = QString::fromLatin1(content).split(
        QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (qsizetype i = 4; i + 1 < tokens.size(); ++i) {
        if (tokens[i] == QLatin1String("re")) {
            out.push_back({tokens[i - 4].toDouble(), tokens[i - 3].toDouble(),
                           tokens[i - 2].toDouble(), tokens[i - 1].toDouble(), tokens[i + 1]});
        }
    }
    return out;
}

struct Placement {
    double x, y, w, h;
};

// Where each image of a content stream is painted ("w 0 0 h x y cm /Name Do").
inline std::vector<Placement> image_placements(const QByteArray& content) {
    std::vector<Placement> out;
    const QStringList tokens = QString::fromLatin1(content).split(
        QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (qsizetype i = 6; i + 2 < tokens.size(); ++i) {
        if (tokens[i] == QLatin1String("cm") && tokens[i + 2] == QLatin1String("Do")) {
            out.push_back({tokens[i - 2].toDouble(), tokens[i - 1].toDouble(),
                           tokens[i - 6].toDouble(), tokens[i - 3].toDouble()});
        }
    }
    return out;
}

// Whether the file's cross-reference table is right: "startxref" names the table, and each of its
// entries points at the start of its own object. Readers repair a wrong table in silence, so
// reading a file back does not show this.
inline bool cross_references_hold(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray data = file.readAll();
    const qsizetype start = data.lastIndexOf("startxref\n");
    if (start < 0) {
        return false;
    }
    const qsizetype table = data.mid(start + 10).split('\n').value(0).toLongLong();
    if (table <= 0 || table >= data.size() || !data.mid(table).startsWith("xref\n0 ")) {
        return false;
    }
    const QList<QByteArray> head = data.mid(table + 5, 32).split('\n').value(0).split(' ');
    const int count = head.value(1).toInt();
    const qsizetype entries = data.indexOf('\n', table + 5) + 1;
    for (int id = 1; id < count; ++id) {
        const QByteArray entry = data.mid(entries + 20 * id, 20);
        if (entry.size() != 20 || !entry.endsWith(" 00000 n \n")) {
            return false;
        }
        const qsizetype at = entry.left(10).toLongLong();
        if (!data.mid(at).startsWith(QByteArray::number(id) + " 0 obj")) {
            return false;
        }
    }
    return count > 1;
}

// Page `index` rendered at 72 dpi, one pixel per point, top row first.
inline QImage render_page(const QString& path, int index) {
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
    if (!doc) {
        return {};
    }
    std::unique_ptr<poppler::page> p(doc->create_page(index));
    poppler::page_renderer renderer;
    const poppler::image img = renderer.render_page(p.get(), 72, 72);
    if (!img.is_valid()) {
        return {};
    }
    QImage view(reinterpret_cast<const uchar*>(img.const_data()), img.width(), img.height(),
                img.bytes_per_row(), QImage::Format_ARGB32);
    return view.copy();
}

}  // namespace pdf_probe
