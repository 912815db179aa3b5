#pragma once

#include "cards/card_layout.h"
#include "cards/card_text.h"
#include "cards/card_types.h"
#include "common/result.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// What every card of a sheet file shows besides its own titles.
struct CardSheetAssets {
    QString logo_path;  // empty: no logo
    QString qr_path;    // empty: no QR image
    QString brand_line;
    // The Unicode fonts for text outside WinAnsi; see CardTextFonts.
    QString unicode_font_path;
    QString cjk_font_path;
};

// One PDF file of card sheets on Letter pages, written with libharu. Images are embedded once and
// reused by every card; page contents are compressed as each page ends, so a long run does not
// hold its uncompressed drawing.
class CardSheetPdf {
public:
    explicit CardSheetPdf(const CardSheetAssets& assets);
    ~CardSheetPdf();
    CardSheetPdf(const CardSheetPdf&) = delete;
    CardSheetPdf& operator=(const CardSheetPdf&) = delete;

    // False when the PDF writer could not start a document.
    bool ok() const;

    void begin_page();
    // Draws one card into `card` on the current page: frame, header with the images, the game
    // name, the brand line and "CARD # {number}", then the 5 x 5 grid of `titles` with the
    // titles at `font_size`.
    void draw_card(const CardRect& card, const QString& number, const QString& game_name,
                   const CardRecord& titles, int font_size);
    void end_page();

    // Writes the document to `path` atomically; the failure names the file and the reason.
    Result<void> save(const QString& path);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
