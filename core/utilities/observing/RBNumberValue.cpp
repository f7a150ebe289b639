/*
 * Turns loosely typed variants into integers, doubles and Booleans without reporting failure: what
 * cannot be read becomes 0 or false, and integers out of range stop at the nearest limit. Strings
 * go through a shared prefix scanner first, so trailing text does not spoil the number before it.
 */
#include "core/utilities/observing/RBNumberValue.h"

#include <QString>
#include <cmath>
#include <limits>

namespace RBNumberValue {

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// The numeric prefix of `text` after leading white space (sign, digits, one
// point, exponent); empty when there is none.
static QString numericPrefix(const QString &text, bool allowFraction)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    const qsizetype start = i;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    const qsizetype digitsStart = i;
    // isDigit() also accepts digits of other scripts, so the bound keeps this to ASCII.
    while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128)
        ++i;
    bool any = i > digitsStart;
    if (allowFraction) {
        if (i < n && text.at(i) == u'.') {
            const qsizetype f = ++i;
            while (i < n && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9')
                ++i;
            any = any || i > f;
        }
        // An exponent is taken over only when it has a digit of its own: "2e3x" gives "2e3", while
        // "2e" and "2e+" give "2".
        if (any && i < n && (text.at(i) == u'e' || text.at(i) == u'E')) {
            qsizetype j = i + 1;
            if (j < n && (text.at(j) == u'+' || text.at(j) == u'-'))
                ++j;
            const qsizetype e = j;
            while (j < n && text.at(j).unicode() >= '0' && text.at(j).unicode() <= '9')
                ++j;
            if (j > e)
                i = j;
        }
    }
    return any ? text.mid(start, i - start) : QString();
}

static qint64 clampToInt64(double d)
{
    if (std::isnan(d))
        return 0;
    // The literal rounds to 2^63 as a double, one above the largest qint64, so equality has to be
    // caught as well. Converting a double outside the range would be undefined.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(d));
}

qint64 integerValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Float:
    case QMetaType::Double:
        return clampToInt64(value.toDouble());
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const quint64 u = value.toULongLong();
        return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    case QMetaType::QString: {
        const QString digits = numericPrefix(value.toString(), false);
        if (digits.isEmpty())
            return 0;
        bool ok = false;
        const qint64 v = digits.toLongLong(&ok);
        if (ok)
            return v;
        // The prefix has at least one digit, so a failed conversion means overflow, and the sign
        // picks the limit: "-99999999999999999999" gives the smallest qint64.
        return digits.startsWith(u'-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    }
    default:
        return isNumber(value) ? value.toLongLong() : 0;
    }
}

double doubleValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        // With fractions allowed, "1.5e3 m" is cut to "1.5e3" and gives 1500.
        const QString number = numericPrefix(value.toString(), true);
        return number.isEmpty() ? 0.0 : number.toDouble();
    }
    return isNumber(value) ? value.toDouble() : 0.0;
}

} // namespace RBNumberValue

bool RBBoolValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        // Byte arrays are read as text here, although the number readings above give 0 for them.
        const QString text = value.toString();
        return text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
               || text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
    }
    default:
        // The test is on the double, so 0.5 is true even though integerValue() makes it 0.
        return RBNumberValue::isNumber(value) && value.toDouble() != 0.0;
    }
}
