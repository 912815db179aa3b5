#include "app/shipped_fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QHash>

QStringList shipped_font_files() {
    return {QStringLiteral("DejaVuSans-Bold.ttf"), QStringLiteral("DroidSansFallbackFull.ttf")};
}

QStringList register_shipped_fonts(const QString& resource_dir) {
    // Font ids by file, so that a second call adds nothing.
    static QHash<QString, int> registered;
    QStringList families;
    for (const QString& name : shipped_font_files()) {
        const QString path = QDir(resource_dir).filePath(name);
        auto found = registered.constFind(path);
        const int id = found != registered.constEnd() ? found.value()
                                                      : QFontDatabase::addApplicationFont(path);
        if (id < 0) {
            continue;  // a missing font only costs the scripts it alone covers
        }
        registered.insert(path, id);
        for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
            if (!families.contains(family)) {
                families << family;
            }
        }
    }
    return families;
}
