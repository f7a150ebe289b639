/*
 * Converts values for bindings: numbers and dates to text, emptiness to 1 or 0, and points or
 * radians to other units. Three of the classes also convert back. Results depend on the input,
 * except that weekday names follow the default locale and lengths follow a user setting read at
 * each conversion. Small helpers decide what counts as nothing and how many members a value has.
 */
#include "core/utilities/storage/CLValueTransformers.h"

#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace {

// An empty string or list is not nothing here: in Qt 6 isNull() is true for a missing value or a
// null pointer, not for an empty content. countOf() deals with those.
bool isNothing(const QVariant &value) { return !value.isValid() || value.isNull(); }

// Collections count their members; any other value counts as one thing.
qsizetype countOf(const QVariant &value)
{
    // The cases match exact type ids, so another container type counts as one thing, and so does
    // the number 0. Text counts by UTF-16 units, and "" gives 0.
    switch (value.typeId()) {
    case QMetaType::QVariantList:
        return value.toList().size();
    case QMetaType::QStringList:
        return value.toStringList().size();
    case QMetaType::QVariantMap:
        return value.toMap().size();
    case QMetaType::QVariantHash:
        return value.toHash().size();
    case QMetaType::QString:
        return value.toString().size();
    case QMetaType::QByteArray:
        return value.toByteArray().size();
    default:
        return 1;
    }
}

QVariant number(qint64 n) { return QVariant(n); }

} // namespace

QMetaType CLStringNumberValueTransformer::transformedValueClass() const { return QMetaType::fromType<double>(); }

QVariant CLStringNumberValueTransformer::transformedValue(const QVariant &value)
{
    if (isNothing(value))
        return QVariant();
    // QVariant would turn a bool into "true" or "false"; as a number it has to read "1" or "0".
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return value.toString();
}

QVariant CLStringNumberValueTransformer::reverseTransformedValue(const QVariant &value)
{
    return number(RBNumberValue::integerValue(value));
}

QMetaType CLZeroPaddingValueTransformer::transformedValueClass() const { return QMetaType::fromType<QString>(); }

QVariant CLZeroPaddingValueTransformer::transformedValue(const QVariant &value)
{
    if (isNothing(value))
        return QVariant();
    // The width is a minimum and includes the sign: 5 gives "05", 123 gives "123" and -5 gives
    // "-5". The cast makes the argument fit %lld.
    return QString::asprintf("%02lld", static_cast<long long>(RBNumberValue::integerValue(value)));
}

QMetaType CLDateToWeekdayValueTransformer::transformedValueClass() const { return QMetaType::fromType<QString>(); }

QVariant CLDateToWeekdayValueTransformer::transformedValue(const QVariant &value)
{
    if (isNothing(value))
        return QVariant();
    QDate date;
    if (value.typeId() == QMetaType::QDate) {
        date = value.toDate();
    } else if (value.typeId() == QMetaType::QDateTime) {
        // The date as the value's own time zone has it; nothing is converted to local time.
        date = value.toDateTime().date();
    } else {
        // A date's description: "YYYY-MM-DD", optionally a time and a zone offset.
        static const QRegularExpression form(QStringLiteral(
            R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?(?:\s*(?:[+-]\d{2}:?\d{2}|Z|UTC|GMT))?)?\s*$)"));
        // The zone offset is matched but not used, so the weekday is that of the date as written:
        // "2024-03-05 23:30:00 -0800" gives Tuesday in an English locale.
        const QRegularExpressionMatch m = form.match(value.toString());
        if (!m.hasMatch())
            return QVariant();
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // Group 4 is empty when the text has no time. Missing seconds read as 0, and 60 is let
        // through for a leap second.
        if (m.capturedLength(4) && (m.captured(4).toInt() > 23 || m.captured(5).toInt() > 59
                                    || m.captured(6).toInt() > 60))
            return QVariant();
    }
    // Catches what the pattern cannot, such as 2024-02-30, and also an invalid date value passed
    // in.
    if (!date.isValid())
        return QVariant();
    return QLocale().dayName(date.dayOfWeek(), QLocale::LongFormat);
}

QMetaType CLIsFaultBoolValueTransformer::transformedValueClass() const { return QMetaType::fromType<double>(); }

QVariant CLIsFaultBoolValueTransformer::transformedValue(const QVariant &value)
{
    // Nothing has to be tested first, since countOf() would give 1 for an invalid value. The ?:
    // applies to the whole || expression.
    return number(isNothing(value) || countOf(value) == 0 ? 1 : 0);
}

QMetaType CLNotFaultBoolValueTransformer::transformedValueClass() const { return QMetaType::fromType<double>(); }

QVariant CLNotFaultBoolValueTransformer::transformedValue(const QVariant &value)
{
    return number(isNothing(value) || countOf(value) == 0 ? 0 : 1);
}

QMetaType CLPointsToUnitsTransformer::transformedValueClass() const { return QMetaType::fromType<double>(); }

// Gives the points in one unit, so callers divide to leave points and multiply to return to them.
// The setting is read each time, so a change takes effect at the next conversion; until the first
// one units() is empty.
float CLPointsToUnitsTransformer::factor()
{
    m_units = RBUserDefaults::standardUserDefaults()->stringValue(QStringLiteral("defaultSelectedUnits"));
    if (m_units == QLatin1String("Millimetres"))
        return 2.835f;
    if (m_units == QLatin1String("Centimetres"))
        return 28.35f;
    if (m_units == QLatin1String("Inches"))
        return 72.0f;
    return 1.0f;
}

QVariant CLPointsToUnitsTransformer::transformedValue(const QVariant &value)
{
    const float f = factor();
    // With "Inches", 144 points give 144 / 72 = 2, and the reverse gives 2 * 72 = 144.
    return QVariant(double(RBNumberValue::floatValue(value) / f));
}

QVariant CLPointsToUnitsTransformer::reverseTransformedValue(const QVariant &value)
{
    const float f = factor();
    return QVariant(double(RBNumberValue::floatValue(value) * f));
}

// 3.1415927 / 180, as the original constant (not the exact pi / 180).
static constexpr double kRadiansPerDegree = 0.01745329277777778;

QMetaType RadiansToDegreesTransformer::transformedValueClass() const { return QMetaType::fromType<double>(); }

QVariant RadiansToDegreesTransformer::transformedValue(const QVariant &value)
{
    // Both directions use the same constant, so a round trip returns the value up to rounding.
    // 3.1415927 gives 180, while the exact pi gives about 179.999997.
    return QVariant(RBNumberValue::doubleValue(value) / kRadiansPerDegree);
}

QVariant RadiansToDegreesTransformer::reverseTransformedValue(const QVariant &value)
{
    return QVariant(RBNumberValue::doubleValue(value) * kRadiansPerDegree);
}

RB_TRANSFORMER_CLASS(CLStringNumberValueTransformer);
RB_TRANSFORMER_CLASS(CLZeroPaddingValueTransformer);
RB_TRANSFORMER_CLASS(CLDateToWeekdayValueTransformer);
RB_TRANSFORMER_CLASS(CLIsFaultBoolValueTransformer);
RB_TRANSFORMER_CLASS(CLNotFaultBoolValueTransformer);
RB_TRANSFORMER_CLASS(CLPointsToUnitsTransformer);
RB_TRANSFORMER_CLASS(RadiansToDegreesTransformer);
