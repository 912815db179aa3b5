/*
 * Prepares what a run of bingo cards needs: the next card number, the path of the sheet and the
 * titles on a card. Card numbers stay decimal text; a key is checked for digits, then stripped of
 * leading zeros, and only then compared, because the comparison relies on both steps. No state is
 * kept between calls, though drawing advances the caller's random generator. The draw does not
 * look for duplicates, so its titles must already be distinct.
 */
#include "cards/card_issue.h"

#include "cards/card_text.h"

#include <QDir>
#include <QSet>
#include <QFileInfo>

#include <numeric>

bool is_decimal_key(const QString& key) {
    if (key.isEmpty()) {
        return false;
    }
    for (const QChar c : key) {
        // Digits of other scripts are refused too, since decimal_add subtracts '0' from each
        // character.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

namespace {

QString without_leading_zeros(const QString& digits) {
    qsizetype start = 0;
    // The last digit is kept, so "000" becomes "0"; empty text stays empty.
    while (start + 1 < digits.size() && digits[start] == QLatin1Char('0')) {
        ++start;
    }
    return digits.mid(start);
}

// Compares two decimal texts without leading zeros by value.
bool decimal_less(const QString& a, const QString& b) {
    // Without leading zeros the longer number is the larger ("99" < "100"), and at equal length
    // character order is numeric order.
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    return a < b;
}

}  // namespace

QString decimal_add(const QString& digits, std::uint64_t n) {
    QString out = without_leading_zeros(digits.isEmpty() ? QStringLiteral("0") : digits);
    std::uint64_t carry = n;
    for (qsizetype i = out.size() - 1; i >= 0 && carry != 0; --i) {
        // The carry holds all of `n` not yet added, not just one digit: "95" plus 17 writes 2 and
        // carries 2, then writes 1 and carries 1, giving "112".
        const std::uint64_t sum = static_cast<std::uint64_t>(out[i].unicode() - u'0') + carry % 10;
        carry = carry / 10 + sum / 10;
        out[i] = QChar(static_cast<char16_t>(u'0' + sum % 10));
    }
    // What is left may have several digits: "5" plus 100 leaves 10, giving "105".
    if (carry != 0) {
        out.prepend(QString::number(carry));
    }
    return out;
}

std::optional<long long> parse_card_number(const QString& typed, bool* is_number) {
    const QString text = typed.trimmed();
    *is_number = is_decimal_key(text);
    if (!*is_number) {
        return std::nullopt;
    }
    bool fits = false;
    const long long value = without_leading_zeros(text).toLongLong(&fits, 10);
    // Digits that overflow give nullopt while `is_number` stays true, so the caller can tell them
    // from text that is no number.
    return fits ? std::optional<long long>(value) : std::nullopt;
}

bool card_number_too_large(const QString& digits) {
    return decimal_less(LARGEST_CARD_NUMBER, without_leading_zeros(digits));
}

QString next_card_number(const GameCards* cards) {
    if (cards == nullptr) {
        return QStringLiteral("1");
    }
    QString largest;
    for (const auto& [key, record] : *cards) {
        if (!is_decimal_key(key)) {
            continue;
        }
        const QString value = without_leading_zeros(key);
        if (decimal_less(LARGEST_CARD_NUMBER, value)) {
            continue;
        }
        if (largest.isEmpty() || decimal_less(largest, value)) {
            largest = value;
        }
    }
    // When the largest key is the limit itself, the result is one above it, which
    // card_number_too_large reports.
    return largest.isEmpty() ? QStringLiteral("1") : decimal_add(largest, 1);
}

QString card_file_name(const QString& game, const QString& first, const QString& last) {
    QString cleaned;
    cleaned.reserve(game.size());
    for (const QChar c : game) {
        switch (c.unicode()) {
            case u'<':
            case u'>':
            case u':':
            case u'"':
            case u'/':
            case u'\\':
            case u'|':
            case u'?':
            case u'*':
                break;
            case u' ':
                cleaned += QLatin1Char('_');
                break;
            default:
                cleaned += c;
        }
    }
    // One arg() call fills all three places at once, so a "%2" inside the game name is not
    // replaced.
    return QStringLiteral("%1_Cards_%2_to_%3.pdf").arg(cleaned, first, last);
}

QString choose_card_output_folder(const QString& desktop, const QString& data_folder) {
    QString folder = QDir(desktop).filePath(CARD_OUTPUT_FOLDER_NAME);
    // An empty desktop path would make the folder relative to the working directory, so it is
    // ruled out before mkpath can run.
    if (!desktop.isEmpty() && (QFileInfo(folder).isDir() || QDir().mkpath(folder))) {
        return folder;
    }
    return data_folder;
}

QString unused_file_path(const QString& folder, const QString& file_name) {
    const QDir dir(folder);
    QString path = dir.filePath(file_name);
    const QString stem = file_name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)
                             ? file_name.chopped(4)
                             : file_name;
    const QString suffix = file_name.mid(stem.size());
    // exists() follows links and is false for a dangling one, so links are tested separately.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n) {
        path = dir.filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix));
    }
    return path;
}

QString folder_for_host(const QString& folder, const QString& user_home) {
    QString relative = QDir(user_home).relativeFilePath(folder);
    // A folder outside the home gives a path starting with "..", or an absolute one when it is on
    // another Windows drive.
    if (!user_home.isEmpty() && !relative.startsWith(QStringLiteral("..")) &&
        !QDir::isAbsolutePath(relative)) {
        return relative;
    }
    return QDir::toNativeSeparators(folder);
}

std::vector<QString> distinct_card_titles(const std::vector<QString>& titles) {
    std::vector<QString> out;
    out.reserve(titles.size());
    QSet<QString> printed;
    for (const QString& title : titles) {
        // The upper-cased form serves only as the key; the first spelling met is the one returned.
        const QString shown = card_upper(title);
        if (!printed.contains(shown)) {
            printed.insert(shown);
            out.push_back(title);
        }
    }
    return out;
}

CardRecord draw_card_titles(const std::vector<QString>& titles, QRandomGenerator& random) {
    const auto n = static_cast<quint32>(titles.size());
    // A partial Fisher-Yates shuffle of the positions: the first 25 places are a uniform draw
    // without replacement, in draw order.
    std::vector<quint32> positions(n);
    std::iota(positions.begin(), positions.end(), 0u);
    CardRecord record;
    record.reserve(25);
    // With fewer than 25 titles the record is shorter and holds each of them once.
    for (quint32 i = 0; i < 25 && i < n; ++i) {
        // `j` runs from i to n - 1: with 30 titles and i = 24 it is 24 to 29, so places already
        // drawn are never touched.
        const quint32 j = i + random.bounded(n - i);
        std::swap(positions[i], positions[j]);
        record.push_back(titles[positions[i]]);
    }
    return record;
}
