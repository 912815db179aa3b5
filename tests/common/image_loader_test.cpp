#include "common/image_loader.h"
#include "tests/support/fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

}  // namespace
