/*
 * Saves files so that they are replaced whole or not at all, and loads them so that damaged ones
 * are preserved. Both writers end in the piecewise one, and the JSON loader runs through the byte
 * loader, which alone decides whether a file is moved aside. The outcome travels in StoreLoad,
 * from which the start-up warning is worded.
 */
#include "common/store_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

Result<void> write_file_atomically(const QString& path, const QByteArray& bytes) {
    return write_file_atomically(path, [&bytes](const ContentSink& put) {
        put(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    });
}

Result<void> write_file_atomically(const QString& path,
                                   const std::function<void(const ContentSink&)>& produce) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return Failure{QStringLiteral("Could not write \"%1\": %2").arg(path, file.errorString())};
    }
    bool written = true;
    QString reason;
    produce([&](std::string_view piece) {
        const auto size = static_cast<qint64>(piece.size());
        // After the first failed or short write the remaining pieces are ignored, though `produce`
        // still runs to its end.
        if (written && size > 0 && file.write(piece.data(), size) != size) {
            written = false;
            // Taken at the moment of failure, so the message gives the first cause.
            reason = file.errorString();
        }
    });
    if (!written) {
        file.cancelWriting();
        return Failure{QStringLiteral("Could not write \"%1\": %2").arg(path, reason)};
    }
    // The old file stays in place until this commit; cancelling or failing earlier leaves it as it
    // was.
    if (!file.commit()) {
        return Failure{QStringLiteral("Could not write \"%1\": %2").arg(path, file.errorString())};
    }
    return {};
}

StoreLoad load_json_store(const QString& path,
                          const std::function<bool(const nlohmann::ordered_json&)>& shape_ok) {
    nlohmann::ordered_json document;
    StoreLoad load = load_store_file(path, [&](const QByteArray& bytes) {
        auto parsed = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr,
                                                    /*allow_exceptions=*/false);
        // With exceptions off, bad JSON comes back as a discarded value, which must be ruled out
        // before `shape_ok` looks at it.
        if (parsed.is_discarded() || !shape_ok(parsed)) {
            return false;
        }
        document = std::move(parsed);
        return true;
    });
    // For a missing file the callback never ran and `document` is still null, so the load keeps
    // its default empty object.
    if (!load.damaged() && !document.is_null()) {
        load.document = std::move(document);
    }
    return load;
}

StoreLoad load_store_file(const QString& path, const std::function<bool(const QByteArray&)>& read) {
    StoreLoad load;
    QFileInfo info(path);
    // A missing file is a normal first start: the load is returned undamaged and `read` is not
    // called.
    if (!info.exists()) {
        return load;
    }
    QFile file(path);
    bool good = false;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // readAll returns whatever it got before an error, so a partial read is caught here and
        // never reaches `read`.
        const bool read_ok = file.error() == QFileDevice::NoError;
        // Closed before the rename below, since Windows refuses to rename an open file.
        file.close();
        good = read_ok && read(bytes);
    }
    if (good) {
        return load;
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    // A second damaged file within the same second gets "-2" after the stamp, the next "-3", so no
    // earlier one is overwritten.
    for (int n = 2; QFileInfo::exists(aside); ++n) {
        aside = path + QStringLiteral(".unreadable-") + stamp + QStringLiteral("-%1").arg(n);
    }
    if (QFile::rename(path, aside)) {
        load.kept_aside_as = aside;
    } else {
        load.kept_aside_failed = path;
    }
    return load;
}

QString damaged_store_message(const QString& path, const StoreLoad& load) {
    if (load.kept_aside_as) {
        return QStringLiteral(
                   "The file \"%1\" could not be read, so it was kept aside as \"%2\" and an empty "
                   "store was started.")
            .arg(path, *load.kept_aside_as);
    }
    return QStringLiteral(
               "The file \"%1\" could not be read and could not be moved aside. An empty store was "
               "started; it will not be saved over that file.")
        .arg(path);
}
