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

// Text to Boolean as the whole system reads it: a string is true exactly when
// it is "true" or "yes" in any letter case, or "1" (no white space skipped, no
// other digit or letter counts); a number or Boolean when it is not zero;
// anything else is false.
bool RBBoolValue(const QVariant &value);
