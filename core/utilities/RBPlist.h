#pragma once
// Property-list codec: binary read/write (the platform's "bplist00" format,
// objects ordered and shared as its writer does) and XML read (libplist).
//
// Values form a closed QVariant set: QString, bool, qint64 (quint64 above
// INT64_MAX, stored as 16-byte integers), double, QByteArray, QDateTime (UTC,
// 2001 epoch, fractions kept to the millisecond), QVariantList, QVariantMap
// (string keys), RBUid (keyed-archive references), and for writing only
// RBPlistRecord and RBUidArray. The writer also takes
// Qt's other integer types, float and QStringList as their kind; anything
// else is refused. Reading gives qint64 for integers (quint64 only above
// INT64_MAX), double, and QVariantList/QVariantMap for containers.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <utility>

struct RBUid
{
    quint64 value = 0;
    bool operator==(const RBUid &other) const { return value == other.value; }
};
Q_DECLARE_METATYPE(RBUid)

// The keyed archiver's compact records, written as a dictionary and an array
// of UIDs without building QVariantMaps: `fields` must be sorted by key (QString
// order, as QVariantMap keeps them) with no key twice.
struct RBPlistRecord
{
    QList<std::pair<QString, QVariant>> fields;
};
struct RBUidArray
{
    QList<quint64> uids;
};
Q_DECLARE_TYPEINFO(RBPlistRecord, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(RBUidArray, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(RBPlistRecord)
Q_DECLARE_METATYPE(RBUidArray)

namespace RBPlist {

// Binary property list of `value`. Gives an empty array and sets `error`
// (naming the offending type) when the value holds anything outside the set.
QByteArray writeBinary(const QVariant &value, QString *error = nullptr);

// writeBinary on up to `threads` threads (the calling one included) when the
// tree is large: the values of the container where most of it lies are
// written side by side, then joined. The same bytes and errors as
// writeBinary.
QByteArray writeBinaryParallel(const QVariant &value, int threads, QString *error = nullptr);

// Reads a binary or XML property list. Gives an invalid QVariant for
// malformed input (never crashes, nesting capped at 512; a container shared
// many times may not expand past about 8 values per input byte).
QVariant read(const QByteArray &data);

// Reads only the binary form.
QVariant readBinary(const QByteArray &data);

// readBinary on up to `threads` threads (the calling one included): the
// children of the container where most of the tree lies are read side by
// side. Gives exactly what readBinary gives, for valid and malformed input
// alike; worth it for lists of a megabyte or more.
QVariant readBinaryParallel(const QByteArray &data, int threads);

// Reads only the XML form. libplist keeps one 64-bit integer field, so XML
// integers above INT64_MAX come back negative.
QVariant readXml(const QByteArray &data);

} // namespace RBPlist
