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

// One PDF file of card sheets on Letter pages. Each page goes to the file as soon as it ends and
// is compressed (on a thread of the document's own, while the next page is drawn), so a long run
// holds no more than a few pages; the fonts follow at the end, cut down to the glyphs the
// cards use. Images are embedded once and reused by every card. The file only appears at `path`
// when finish() succeeds: a document that is dropped unfinished leaves no file.
class CardSheetPdf {
public:
    CardSheetPdf(const CardSheetAssets& assets, const QString& path);
    ~CardSheetPdf();
    CardSheetPdf(const CardSheetPdf&) = delete;
    CardSheetPdf& operator=(const CardSheetPdf&) = delete;

    // False once the document cannot be written.
    bool ok() const;

    void begin_page();
    // Draws one card into `card` on the current page: frame, header with the images, the game
    // name, the brand line and "CARD # {number}", then the 5 x 5 grid of `titles` with the
    // titles at `font_size`.
    void draw_card(const CardRect& card, const QString& number, const QString& game_name,
                   const CardRecord& titles, int font_size);
    void end_page();

    // Completes the file and puts it at its path, replacing what was there; the failure names
    // the file and the reason.
    Result<void> finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether card sheets can be written: a small document is written in memory and checked.
Result<void> check_card_sheet_writer();
