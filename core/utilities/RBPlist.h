#pragma once
// Property-list codec over libplist: binary read/write and XML read.
//
// Values form a closed QVariant set: QString, bool, qint64 (quint64 above
// INT64_MAX, stored as 16-byte integers), double, QByteArray, QDateTime (UTC,
// 2001 epoch, fractions kept), QVariantList, QVariantMap (string keys) and
// RBUid (keyed-archive references). Anything else is refused.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

struct RBUid
{
    quint64 value = 0;
    bool operator==(const RBUid &other) const { return value == other.value; }
};
Q_DECLARE_METATYPE(RBUid)

namespace RBPlist {

// Binary property list of `value`. Gives an empty array and sets `error`
// (naming the offending type) when the value holds anything outside the set.
QByteArray writeBinary(const QVariant &value, QString *error = nullptr);

// Reads a binary or XML property list. Gives an invalid QVariant for
// malformed input (never crashes, nesting capped at 512).
QVariant read(const QByteArray &data);

// Reads only the binary form.
QVariant readBinary(const QByteArray &data);

// Reads only the XML form.
QVariant readXml(const QByteArray &data);

} // namespace RBPlist
