#pragma once
// What may cross the process link as an argument, and the bytes of one
// argument field.
//
// Wire values are QVariants: nil (an invalid QVariant), RBNull, QString,
// QByteArray, QDateTime, numbers (bool, integers, double), RBIndexSet, and
// collections: lists (QVariantList, QStringList, other sequential containers
// such as sets) whose every element is wireable, and maps whose keys are
// wireable (a QVariantMap's or a record's string keys always are; values are
// not tested).
// Passing canWireValue is necessary, not sufficient: an "@" field must also be
// a property-list value (string, number, boolean, date, data, list, or map
// with string keys, nested to any depth) unless it is nil, RBNull or an index
// set, which may only stand as the argument itself. A compact record
// (RBPlistRecord, keys sorted as a QVariantMap keeps them) stands for the map
// of its fields and is written exactly as that map; a deferred list
// (RBPlistDeferredList) for the list it makes, made while the field is
// written.

#include "core/link/RBIndexSet.h"
#include "core/link/RBNull.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>

#include <optional>
#include <utility>

namespace SDWire {

bool canWireValue(const QVariant &value);
// Every element of a collection (for a map: every key), in order.
bool canWireValues(const QVariant &collection);
bool canWireValues(const QVariantList &values);

// The value as the property-list codec takes it (integers as qint64, or
// quint64 above INT64_MAX; float as double; string lists as lists; hashes and
// records as maps), or nullopt when it is no property-list value; `offending` then names
// the kind that failed.
std::optional<QVariant> propertyListValue(const QVariant &value, QByteArray *offending = nullptr);

// The field of an argument with type code `code` ("@", "s", "i", "q", "c",
// "I", "Q"). Throws SDLinkException with the names "Unknown object type",
// "Unknown argument format" or "Not a property list".
QByteArray encodeArgument(char code, const QVariant &value, QByteArrayView selector);

// The binary property list of a single data object (the field of a
// QByteArray argument), the same bytes the codec makes, written straight into
// a frame so that a large block is copied once.
qsizetype dataPropertyListSize(qsizetype length);
void appendDataPropertyList(QByteArray &out, QByteArrayView data);

// Where the bytes of the data object lie in `field` when it is a binary
// property list of exactly one data object in the form above (offset and
// length); nullopt for anything else (read it with the codec then).
std::optional<std::pair<qsizetype, qsizetype>> dataInPropertyList(QByteArrayView field);

// Reads one field: an empty field is nil, the index-set form an RBIndexSet,
// anything else a property list. nullopt when it does not decode.
std::optional<QVariant> decodeField(const QByteArray &field);

// Takes a decoded value as the declared type code says: "@" unchanged; "s",
// "i", "q" as qint64 and "I", "Q" as quint64 cut to the code's width; "c" as
// bool. Throws SDLinkException ("Unknown argument format") for another code
// or a value that is no number.
QVariant applyTypeCode(char code, const QVariant &value, QByteArrayView selector);

// A printable, bounded form of outside text for log lines.
QString printable(QByteArrayView bytes, qsizetype max = 200);

} // namespace SDWire
