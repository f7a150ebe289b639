#pragma once
// A read-only view of a binary property list ("bplist00"): the trailer and
// the offset table are checked once, then objects are read where they lie,
// one at a time, without building a tree. Made for big files read once (the
// keyed unarchiver walks "$objects" on demand).
//
// Every access is bounds-checked: an object that is malformed or lies past
// its bytes comes back as Kind::Invalid, a reference out of range likewise;
// nothing reads outside the data. Values come out as RBPlist::read gives
// them (qint64 for integers, quint64 only above INT64_MAX, double, UTC
// QDateTime, Latin-1 for ASCII strings).

#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/RBPlistBytes_p.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QtEndian>

class RBPlistView
{
public:
    enum class Kind : quint8 { Invalid, Bool, Integer, Real, Date, Data, String, Uid, Array, Dictionary };
    struct Object
    {
        Kind kind = Kind::Invalid;
        // Integer: 1, 2, 4, 8 or 16 bytes; Real: 4 or 8; String: 1 (ASCII)
        // or 2 (UTF-16, big-endian); Uid: 1 to 8; Bool: 0 or 1 (the value).
        quint8 width = 0;
        quint64 count = 0;            // String: characters; Data: bytes; Array, Dictionary: entries
        const uchar *bytes = nullptr; // the value, the characters or the references
    };
    static constexpr quint64 npos = ~quint64(0);

    // Checks the header, trailer and offset table of `data` (kept, shared).
    // False with error() when they do not hold together.
    bool open(const QByteArray &data);
    void close();
    QString error() const { return m_error; }

    quint64 objectCount() const { return m_objectCount; }
    int refSize() const { return m_refSize; } // bytes per reference in a container
    quint64 topObject() const { return m_top; }

    // The object at `index`; Kind::Invalid when the index is out of range or
    // the object is malformed (bad marker, payload past the end, an integer
    // past 64 bits, a date past ~31,700 years either side of 2001).
    Object object(quint64 index) const;

    // References held by a container (i < count; not checked against the
    // object count: object() refuses one out of range).
    quint64 element(const Object &array, quint64 i) const { return ref(array.bytes + i * m_refSize); }
    quint64 key(const Object &dictionary, quint64 i) const { return ref(dictionary.bytes + i * m_refSize); }
    quint64 value(const Object &dictionary, quint64 i) const
    {
        return ref(dictionary.bytes + (dictionary.count + i) * m_refSize);
    }
    // The UID at `index`; false when the object there is no UID.
    bool uidAt(quint64 index, quint64 &uid) const
    {
        if (index >= m_objectCount)
            return false;
        const uchar *p = m_data + bigEndian(m_offsets + index * quint64(m_offsetSize), m_offsetSize);
        const int width = (*p & 0x0F) + 1;
        if ((*p >> 4) != 0x8 || width > 8 || quint64(m_data + m_tableOffset - p - 1) < quint64(width))
            return false;
        uid = bigEndian(p + 1, width);
        return true;
    }
    // The value of the last entry of `dictionary` under the string `name`
    // (a key written twice keeps its last value), or npos.
    quint64 find(const Object &dictionary, QStringView name) const;

    // Scalars (the object must be of the kind).
    QString string(const Object &s) const;
    bool equals(const Object &s, QStringView text) const;
    qint64 integer(const Object &i) const; // a 16-byte one above INT64_MAX: see scalar()
    double real(const Object &r) const;
    quint64 uid(const Object &u) const;
    QByteArray data(const Object &d) const;
    QDateTime date(const Object &d) const;
    // A scalar of any kind as a QVariant (RBUid for a UID); invalid for
    // containers and Kind::Invalid.
    QVariant scalar(const Object &o) const;

    // The whole value at `index` as RBPlist::read would give it. Invalid (and
    // error() set) for malformed input, a container that contains itself,
    // nesting past 512, or when the values expanded by all calls together
    // pass about 8 per byte of data.
    QVariant toVariant(quint64 index) const;

    Q_ALWAYS_INLINE static quint64 bigEndian(const uchar *p, int n) { return RBPlistBytes::bigEndian(p, n); }

private:
    quint64 ref(const uchar *p) const { return bigEndian(p, m_refSize); }
    bool readCount(const uchar *&p, quint8 low, quint64 &count) const;
    bool expand(quint64 index, int depth, QVariant &out, QSet<quint64> &onPath) const;

    QByteArray m_bytes;
    const uchar *m_data = nullptr;
    quint64 m_size = 0;
    quint64 m_tableOffset = 0; // objects lie between the header and here
    const uchar *m_offsets = nullptr;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_top = 0;
    mutable quint64 m_nodes = 0;
    quint64 m_nodeBudget = 0;
    mutable QString m_error;
};
