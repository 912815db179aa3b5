#include "common/image_loader.h"
#include "tests/support/fixture.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Folder names outside ASCII reach the loader intact (on Windows they must go over as UTF-8).
TEST(ImageLoader, LoadsAnImageFromAFolderWithANonAsciiName) {
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("Bühne – ネオン"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString logo = QDir(folder).filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(QFile::copy(
        QDir(QStringLiteral(DORRAVAN_ASSET_DIR)).filePath(QStringLiteral("logo.png")), logo));
    const std::optional<QImage> image = load_scaled_lanczos(logo, 120, 80);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(120, 80));
    EXPECT_FALSE(load_scaled_lanczos(QDir(folder).filePath(QStringLiteral("none.png")), 120, 80));
}

TEST(ImageLoader, ScalesEveryShippedPictureToTheExactSizeAsked) {
    for (const char* name : {"logo.png", "qrcode.png", "tv_background.jpg", "Host_Check_In.png"}) {
        const QString path =
            QDir(QStringLiteral(DORRAVAN_ASSET_DIR)).filePath(QString::fromUtf8(name));
        for (const QSize size : {QSize(80, 80), QSize(1920, 1080), QSize(7, 300)}) {
            const std::optional<QImage> image =
                load_scaled_lanczos(path, size.width(), size.height());
            ASSERT_TRUE(image.has_value()) << name;
            EXPECT_EQ(image->size(), size) << name;
        }
    }
}

TEST(ImageLoader, RefusesWhatIsNoImageAndSizesBelowOnePixel) {
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.png"));
    write_all(text, "not a picture");
    EXPECT_FALSE(load_scaled_lanczos(text, 10, 10));
    const QString logo =
        QDir(QStringLiteral(DORRAVAN_ASSET_DIR)).filePath(QStringLiteral("logo.png"));
    EXPECT_FALSE(load_scaled_lanczos(logo, 0, 10));
    EXPECT_FALSE(load_scaled_lanczos(logo, 10, -1));
}

TEST(ImageLoader, GivesAPictureOfTheAskedSizeBackAsItIs) {
    const QString path =
        QDir(QStringLiteral(DORRAVAN_ASSET_DIR)).filePath(QStringLiteral("tv_background.jpg"));
    const QImage original(path);
    ASSERT_FALSE(original.isNull());
    const std::optional<QImage> same =
        load_scaled_lanczos(path, original.width(), original.height());
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->convertToFormat(QImage::Format_RGB32),
              original.convertToFormat(QImage::Format_RGB32));
}

// Lanczos with three lobes, worked out in doubles: along each axis, an output pixel's centre maps
// into the source, and the kernel is stretched by the reduction factor when reducing.
std::vector<double> lanczos3_row(const std::vector<double>& in, int out_size) {
    const auto in_size = static_cast<int>(in.size());
    const double ratio = static_cast<double>(in_size) / out_size;
    const double stretch = std::max(ratio, 1.0);
    const auto lanczos = [](double t) {
        if (t == 0.0) {
            return 1.0;
        }
        if (std::abs(t) >= 3.0) {
            return 0.0;
        }
        const double pt = std::numbers::pi * t;
        return 3.0 * std::sin(pt) * std::sin(pt / 3.0) / (pt * pt);
    };
    std::vector<double> out(static_cast<std::size_t>(out_size));
    for (int x = 0; x < out_size; ++x) {
        const double centre = (x + 0.5) * ratio - 0.5;
        const auto first = static_cast<int>(std::floor(centre - 3.0 * stretch));
        const auto last = static_cast<int>(std::ceil(centre + 3.0 * stretch));
        double sum = 0;
        double weights = 0;
        for (int i = first; i <= last; ++i) {
            const double w = lanczos((i - centre) / stretch);
            sum += w * in[static_cast<std::size_t>(std::clamp(i, 0, in_size - 1))];
            weights += w;
        }
        out[static_cast<std::size_t>(x)] = sum / weights;
    }
    return out;
}

// Stripes of grey across: only the columns vary, so one row tells the whole picture.
TEST(ImageLoader, ResamplesWithTheLanczosKernel) {
    constexpr int kIn = 96;
    constexpr int kHeight = 8;
    std::vector<double> levels(kIn);
    QImage stripes(kIn, kHeight, QImage::Format_RGB32);
    for (int x = 0; x < kIn; ++x) {
        // Three-pixel stripes between two greys, and a ramp: edges that show the kernel's lobes.
        const int level = x < kIn / 2 ? ((x / 3) % 2 == 0 ? 60 : 190) : 40 + (x - kIn / 2) * 4;
        levels[static_cast<std::size_t>(x)] = level;
        for (int y = 0; y < kHeight; ++y) {
            stripes.setPixel(x, y, qRgb(level, level, level));
        }
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stripes.png"));
    ASSERT_TRUE(stripes.save(path));

    // Small pictures and large ones (taller here, which leaves every column's level as it is)
    // take different paths to the same kernel.
    for (const QSize size :
         {QSize(40, kHeight), QSize(71, kHeight), QSize(150, kHeight), QSize(300, 400)}) {
        const int out = size.width();
        const std::optional<QImage> scaled = load_scaled_lanczos(path, out, size.height());
        ASSERT_TRUE(scaled.has_value());
        const std::vector<double> expected = lanczos3_row(levels, out);
        const QImage smooth =
            stripes.scaled(out, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        double worst = 0;
        double worst_smooth = 0;
        // The picture's own edges aside, where scalers may treat the border differently.
        for (int x = 4; x < out - 4; ++x) {
            const double want = std::clamp(expected[static_cast<std::size_t>(x)], 0.0, 255.0);
            const QRgb got = scaled->pixel(x, size.height() / 2);
            EXPECT_EQ(qRed(got), qGreen(got));
            EXPECT_EQ(qRed(got), qBlue(got));
            EXPECT_EQ(qAlpha(got), 255);
            worst = std::max(worst, std::abs(qRed(got) - want));
            worst_smooth = std::max(worst_smooth, std::abs(qRed(smooth.pixel(x, 0)) - want));
        }
        EXPECT_LE(worst, 3.0) << "to " << out << " pixels";
        // A plainer filter is far off: the check above tells the kernels apart.
        EXPECT_GT(worst_smooth, 8.0) << "to " << out << " pixels";
    }
}

// A red disc on a transparent ground: scaled down, the edge pixels fade out in red, not in the
// colour of the transparent pixels around them.
TEST(ImageLoader, KeepsTransparencyWithoutFringesAtTheEdges) {
    QImage disc(300, 300, QImage::Format_ARGB32);
    disc.fill(QColor(0, 255, 0, 0));  // transparent green: must never show
    {
        QPainter p(&disc);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 20, 60));
        p.drawEllipse(QRectF(50, 50, 200, 200));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("disc.png"));
    ASSERT_TRUE(disc.save(path));
    const std::optional<QImage> scaled = load_scaled_lanczos(path, 77, 77);
    ASSERT_TRUE(scaled.has_value());
    ASSERT_TRUE(scaled->hasAlphaChannel());
    EXPECT_EQ(qAlpha(scaled->pixel(2, 2)), 0);
    const QColor centre = scaled->pixelColor(38, 38);
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_NEAR(centre.red(), 220, 1);
    EXPECT_NEAR(centre.green(), 20, 1);
    EXPECT_NEAR(centre.blue(), 60, 1);
    int partly = 0;
    for (int y = 0; y < 77; ++y) {
        for (int x = 0; x < 77; ++x) {
            const QColor c = scaled->pixelColor(x, y);
            if (c.alpha() < 64) {
                continue;  // too faint for its colour to be read back exactly
            }
            partly += c.alpha() < 255 ? 1 : 0;
            // The kernel's lobes overshoot a little at a hard edge; green would show a fringe.
            EXPECT_NEAR(c.red(), 220, 20) << x << "," << y;
            EXPECT_LE(c.green(), 30) << x << "," << y;
            EXPECT_NEAR(c.blue(), 60, 20) << x << "," << y;
        }
    }
    EXPECT_GT(partly, 20);  // the edge was soft, so it was checked
}

}  // namespace
