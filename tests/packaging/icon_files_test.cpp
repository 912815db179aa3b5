/*
 * Renders the program's logo as PNG, Windows and Mac icons and decodes each result again to check
 * it. The PNG and Windows checks share one look at a few telling pixels, while the Mac file is
 * walked element by element by its own length fields.
 */
#include "packaging/icon_files.h"
#include "tests/support/fixture.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vector>

namespace {

QString logo() {
    // The macro must expand to a quoted string, since QStringLiteral takes only a literal.
    return QDir(QStringLiteral(DORRAVAN_ASSET_DIR)).filePath(QStringLiteral("logo.png"));
}

QImage decode_png(const QByteArray& bytes) {
    QImage image;
    // Bytes that are not a PNG leave the image null, which the callers notice by its size or
    // isNull().
    image.loadFromData(bytes, "PNG");
    return image;
}

// The logo's centre is its pink-to-purple label, opaque; its corners are transparent.
void expect_looks_like_the_logo(const QImage& image) {
    const int s = image.width();
    // A point a little below the middle: (24, 32) in a 48-pixel icon. Only the width is used, so
    // the image must be square.
    const QColor centre = image.pixelColor(s / 2, s / 2 + s / 6);
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_GT(centre.red(), centre.green());
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

TEST(IconFiles, PngIconsHaveTheirSizeAndShowTheLogo) {
    for (int size : {48, 128, 256}) {
        const std::optional<QByteArray> png = icon_png(logo(), size);
        ASSERT_TRUE(png.has_value());
        const QImage image = decode_png(*png);
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_TRUE(image.hasAlphaChannel());
        expect_looks_like_the_logo(image);
    }
}

TEST(IconFiles, WindowsIconHoldsEverySizeAndReadsBack) {
    const std::optional<QByteArray> ico = ico_file(logo());
    ASSERT_TRUE(ico.has_value());
    QBuffer buffer;
    // A QBuffer takes new data only while it is closed.
    buffer.setData(*ico);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    std::vector<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        ASSERT_TRUE(reader.jumpToImage(i));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << i;
        EXPECT_EQ(image.width(), image.height());
        sizes.push_back(image.width());
        if (image.width() >= 48) {
            expect_looks_like_the_logo(image);
        }
    }
    // Compares the order as well as the sizes.
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

TEST(IconFiles, MacIconIsAChainOfPngElementsWithItsTotalLength) {
    const std::optional<QByteArray> icns = icns_file(logo());
    ASSERT_TRUE(icns.has_value());
    ASSERT_GT(icns->size(), 8);
    EXPECT_EQ(icns->left(4), QByteArray("icns"));
    EXPECT_EQ(qFromBigEndian<quint32>(icns->constData() + 4), static_cast<quint32>(icns->size()));
    QStringList found;
    qsizetype at = 8;
    while (at + 8 <= icns->size()) {
        const QByteArray type = icns->mid(at, 4);
        const quint32 length = qFromBigEndian<quint32>(icns->constData() + at + 4);
        // The length includes the element's 8-byte heading; a zero would keep this loop from ever
        // advancing.
        ASSERT_GE(length, 8u);
        ASSERT_LE(at + length, icns->size());
        const QImage image = decode_png(icns->mid(at + 8, length - 8));
        ASSERT_FALSE(image.isNull()) << type.toStdString();
        found.append(QStringLiteral("%1:%2").arg(QString::fromLatin1(type)).arg(image.width()));
        at += length;
    }
    // No stray bytes follow the last element.
    EXPECT_EQ(at, icns->size());
    // Two types may share a width, as icp5 and ic11 do at 32.
    EXPECT_EQ(found.join(QLatin1Char(' ')),
              QStringLiteral("icp4:16 icp5:32 icp6:64 ic07:128 ic08:256 ic09:512 ic11:32 ic12:64 "
                             "ic13:256 ic14:512"));
}

TEST(IconFiles, AnUnreadableLogoGivesNoIcon) {
    const QString missing = QStringLiteral("/nonexistent/logo.png");
    EXPECT_FALSE(icon_png(missing, 48));
    EXPECT_FALSE(ico_file(missing));
    EXPECT_FALSE(icns_file(missing));
}

}  // namespace
