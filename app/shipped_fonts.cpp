#include "app/shipped_fonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>

#include <algorithm>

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
    if (families.isEmpty()) {
        return families;
    }
    for (const QString& wanted : {QStringLiteral("Arial"), QStringLiteral("Helvetica")}) {
        // A substitute is tried before the system's own stand-in for a family it lacks (Arial on
        // Linux), so that stand-in is named first to keep the look.
        const QStringList present = QFont::substitutes(wanted);
        if (std::all_of(families.begin(), families.end(),
                        [&](const QString& family) { return present.contains(family); })) {
            continue;
        }
        QStringList chain;
        const QString given = QFontInfo(QFont(wanted)).family();
        if (given.compare(wanted, Qt::CaseInsensitive) != 0 && !families.contains(given)) {
            chain << given;
        }
        chain << families;
        QFont::insertSubstitutions(wanted, chain);
    }
    return families;
}
