#pragma once
// Numeric readings of loosely typed values, as settings and displayed values
// need them: numbers convert (fractions cut toward zero for integers, not
// rounded as QVariant does), strings give the number at their start after
// leading white space ("12abc" is 12, "abc" is 0), anything else is 0.

#include <QVariant>

namespace RBNumberValue {

qint64 integerValue(const QVariant &value);
double doubleValue(const QVariant &value);
inline float floatValue(const QVariant &value) { return float(doubleValue(value)); }
bool isNumber(const QVariant &value);

} // namespace RBNumberValue
