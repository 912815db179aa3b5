/*
 * Turns typed text into finite numbers and seconds into whole milliseconds; the integer reader
 * builds on the real one and passes its failure on.
 */
#include "common/settings.h"

#include <climits>
#include <cmath>

namespace {

Failure not_a_number(const QString& text, const QString& field) {
    return Failure{
        QStringLiteral("The \"%1\" field does not hold a number: \"%2\"").arg(field, text)};
}

}  // namespace

Result<double> read_real_setting(const QString& text, const QString& field) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return not_a_number(text, field);
    }
    return value;
}

Result<int> read_integer_setting(const QString& text, const QString& field) {
    Result<double> real = read_real_setting(text, field);
    if (!real) {
        return Failure{real.error()};
    }
    // Truncating before the range check lets "2147483647.9" pass as 2147483647.
    const double truncated = std::trunc(*real);
    if (truncated > INT_MAX || truncated < INT_MIN) {
        return Failure{QStringLiteral("The \"%1\" field holds a number that is too large: \"%2\"")
                           .arg(field, text)};
    }
    return static_cast<int>(truncated);
}

int to_whole_ms(double seconds) {
    const double ms = std::trunc(seconds * 1000.0);
    // The negated comparison is also true for NaN, which thus gives INT_MAX and never reaches the
    // cast.
    if (!(ms < INT_MAX)) {
        return INT_MAX;
    }
    if (!(ms > INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(ms);
}
