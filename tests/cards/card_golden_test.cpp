// Sheets whose text is all WinAnsi keep their exact bytes: the standard Helvetica-Bold font, its
// widths and the same drawing, compared with a sheet kept from before text shaping existed.

#include "cards/card_print.h"
#include "common/palette.h"
#include "tests/support/fixture.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Prints one list of forty Latin titles in both layouts and compares each PDF, byte for byte, with
// a file kept under the fixture folder. The creation date is blanked on both sides first, and a
// fixed random seed settles which titles land on which card. Two environment variables change the
// run: one replaces the kept files before the comparison, the other copies the new sheets to /tmp.
QString asset(const QString& name) {
    return QDir(QStringLiteral(DORRAVAN_ASSET_DIR)).filePath(name);
}

// The document's date is the only part that changes from run to run.
QByteArray without_date(QByteArray bytes) {
    // Latin-1 maps each byte to one character and back, so compressed or binary parts of the PDF
    // survive the trip through QString.
    static const QRegularExpression date(QStringLiteral("/CreationDate \\(D:\\d{14}Z\\)"));
    return QString::fromLatin1(bytes).replace(date, QStringLiteral("/CreationDate ()")).toLatin1();
}

std::vector<QString> latin_titles() {
    // The list mixes accented letters, signs such as Œ, € and curly quotes that WinAnsi has but
    // Latin-1 lacks, the parentheses and backslash that have a meaning in PDF strings, and a line
    // break.
    std::vector<QString> titles = {
        QStringLiteral("Straße nach Süden"), QStringLiteral("Café del Mar"),
        QStringLiteral("Ça plane pour moi"), QStringLiteral("Œuvre No 5 – “Live” € 100"),
        QStringLiteral("99 Balloons"),       QStringLiteral("(Don't Fear) The Reaper"),
        QStringLiteral("Back\\Slash"),       QStringLiteral("Two\nLines"),
        QStringLiteral("Señorita"),          QStringLiteral("Ærø Ünïcödé Þorn"),
    };
    for (int i = 1; i <= 30; ++i) {
        titles.push_back(QStringLiteral("Song Title Number %1 by The Band").arg(i));
    }
    return titles;
}

}  // namespace

class LatinSheetTest : public TempHomeTest {};

TEST_F(LatinSheetTest, LatinOnlySheetsKeepTheirBytes) {
    struct Case {
        const char* fixture;
        bool two_per_sheet;
        int font_size;
        bool images;
    };
    const Case cases[] = {{"latin_two_per_sheet.pdf", true, 11, true},
                          {"latin_one_per_sheet.pdf", false, 16, false}};
    for (const Case& c : cases) {
        CardSheetAssets assets;
        assets.brand_line = BRAND_LINE;
        assets.unicode_font_path = asset(QStringLiteral("DejaVuSans-Bold.ttf"));
        assets.cjk_font_path = asset(QStringLiteral("DroidSansFallbackFull.ttf"));
        if (c.images) {
            assets.logo_path = asset(QStringLiteral("logo.png"));
            assets.qr_path = asset(QStringLiteral("qrcode.png"));
        }
        CardDatabase db;
        CardPrintRun run{QStringLiteral("Rock & Pop: Nächte"),
                         QStringLiteral("41"),
                         3,
                         c.two_per_sheet,
                         c.font_size,
                         assets};
        // A new generator with the same seed for each case keeps a layout's cards independent of
        // the case before it.
        QRandomGenerator random(2024);
        const QString path = in_home(QString::fromLatin1(c.fixture));
        ASSERT_EQ(print_card_sheets(db, run, latin_titles(), random, path).outcome,
                  CardPrintOutcome::Written);
        const QString kept = QStringLiteral(DORRAVAN_FIXTURE_DIR "/cards/") + c.fixture;
        // With this set, the new sheet replaces the kept one first, so the comparison below then
        // holds for whatever was just drawn.
        if (qEnvironmentVariableIsSet("DORRAVAN_WRITE_FIXTURES")) {
            write_all(kept, read_all(path));
        }
        const QByteArray expected = read_all(kept);
        ASSERT_FALSE(expected.isEmpty()) << c.fixture;
        // Comparing inside EXPECT_TRUE makes a mismatch report the fixture's name instead of
        // printing two whole PDFs.
        EXPECT_TRUE(without_date(read_all(path)) == without_date(expected)) << c.fixture;
        if (qEnvironmentVariableIsSet("DORRAVAN_KEEP_SHEETS")) {
            write_all(QStringLiteral("/tmp/") + c.fixture, read_all(path));
        }
    }
}
