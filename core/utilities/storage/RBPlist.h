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

#include <functional>
#include <memory>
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

// A list made only when it is written, by writeBinaryParallel alone (the other
// writers refuse it): each is made on the thread that writes the part of the
// tree holding it and freed right after, so a large tree of many such lists is
// never whole in memory. `make` must give the same list each time until the
// writer returns; `count` is its length (to share out the work).
struct RBPlistDeferredList
{
    std::shared_ptr<const std::function<QVariantList()>> make;
    qsizetype count = 0;
};
Q_DECLARE_TYPEINFO(RBPlistDeferredList, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(RBPlistDeferredList)

// Where a streaming RBPlistWriter puts the bytes of a large list as they
// are done: appended in order, and bytes appended before rewritten in place
// (references set after their range went out). False: the write failed.
class RBPlistSink
{
public:
    virtual ~RBPlistSink() = default;
    virtual bool append(const char *data, size_t size) = 0;
    virtual bool writeAt(quint64 offset, const char *data, size_t size) = 0;
};

// A binary property list written object by object, for a caller that
// walks its own data in the order the tree writer would (the keyed archiver
// writes its table this way without building the tree). Each call writes one
// object, or finds an equal scalar written before, and gives its index;
// object 0 is the top. Strings given to addString() must stay alive and
// unchanged until finish().
class RBPlistWriter
{
public:
    RBPlistWriter();
    // Streams to `sink`: once the list is large, the bytes written so far go
    // out at each checkpoint() (a reference set later into them is written
    // in place); the rest goes at finishToSink(). The same bytes as finish().
    explicit RBPlistWriter(RBPlistSink *sink);
    ~RBPlistWriter();
    RBPlistWriter(const RBPlistWriter &) = delete;
    RBPlistWriter &operator=(const RBPlistWriter &) = delete;

    quint32 addString(const QString &s);
    // A string the caller knows equals no string written before nor after
    // through addString(): written without looking for one.
    quint32 addNewString(const QString &s);
    quint32 addSigned(qint64 v);
    quint32 addUnsigned(quint64 v);
    quint32 addBool(bool b);
    quint32 addReal(double d);
    quint32 addData(const QByteArray &data);
    quint32 addUid(quint64 uid);
    // A container whose references are filled with setRef(): `count`
    // elements for an array, keys then values (2 x `pairs`) for a dictionary.
    quint32 beginArray(quint64 count, qsizetype *firstRef);
    quint32 beginDictionary(quint64 pairs, qsizetype *firstRef);
    void setRef(qsizetype firstRef, quint64 i, quint32 object);
    void setRefs(qsizetype firstRef, quint64 i, const quint32 *objects, size_t n);
    // An array of UIDs.
    quint32 addUidArray(const quint32 *uids, size_t n);
    quint64 objectCount() const;
    // The property list (empty when the objects outgrew the format, with
    // `error` set), of a writer without a sink. The writer is spent.
    QByteArray finish(QString *error = nullptr);
    // A good moment to hand what is written to the sink: the references of
    // the containers begun since the last one are mostly set.
    void checkpoint();
    // Completes the list in the sink; false when it outgrew the format or the
    // sink failed. The writer is spent.
    bool finishToSink(QString *error = nullptr);

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

namespace RBPlist {

// Binary property list of `value`. Gives an empty array and sets `error`
// (naming the offending type) when the value holds anything outside the set.
QByteArray writeBinary(const QVariant &value, QString *error = nullptr);

// writeBinary on up to `threads` threads (the calling one included) when the
// tree is large: the values of the container where most of it lies are
// written side by side, then joined. The same bytes and errors as
// writeBinary, taking each RBPlistDeferredList as the list it makes.
QByteArray writeBinaryParallel(const QVariant &value, int threads, QString *error = nullptr);

// writeBinaryParallel(value, 1) when every value in the tree is written as it
// is: a string, data, a date, a bool, a number, a string list, a list, a
// dictionary, an RBPlistRecord or an RBPlistDeferredList (its list taken as
// made), with no container nested 512 deep. Otherwise, or when the writing
// fails, an empty array: the caller then converts the value and writes it
// the usual way. The check is made in the walk that writes, not in one of
// its own before it. `expectedBytes`: the caller's guess of the size, for
// a large list (one buffer of that size rather than one doubled up to it).
QByteArray writeBinaryAsIs(const QVariant &value, qsizetype expectedBytes = 0);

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
