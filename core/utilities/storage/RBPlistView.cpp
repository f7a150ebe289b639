/*
 * Opens a binary property list in place and decodes its objects on demand. open() checks the
 * trailer and the whole offset table, and object() relies on that to turn an index into a small
 * descriptor pointing into the held bytes. The scalar readers and find() work from such
 * descriptors and do not check the payload again, so they must be given ones from object() on the
 * same open view. toVariant() builds a full tree through the recursive expand(), whose node count
 * and error text stay in the view from one call to the next.
 */
#include "core/utilities/storage/RBPlistView.h"

#include "core/utilities/storage/RBPlistOffsets_p.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace {

using RBPlistBytes::kEpoch2001Ms;
using RBPlistBytes::kMaxDateSeconds;
using RBPlistBytes::kMaxDepth;

// Any width other than 4 reads 8 bytes. The bits go through an integer to fix the byte order, then
// through memcpy because a cast between the types would break aliasing rules.
double doubleAt(const uchar *p, int width)
{
    if (width == 4) {
        const quint32 bits = qFromBigEndian<quint32>(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return double(f);
    }
    const quint64 bits = qFromBigEndian<quint64>(p);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

} // namespace

// Assigning a fresh view also resets the node count and the error. Descriptors handed out earlier
// point into the released bytes, so they must not be used after this.
void RBPlistView::close()
{
    *this = RBPlistView();
}

bool RBPlistView::open(const QByteArray &data)
{
    close();
    auto fail = [this](const QString &why) {
        // With the object count at zero, object() and uidAt() refuse every index, even if the
        // failure came after the fields were filled.
        m_error = why;
        m_objectCount = 0;
        return false;
    };
    // Holding the array keeps its buffer alive, and constData() does not detach, so the raw
    // pointers taken from it stay valid.
    m_bytes = data;
    m_data = reinterpret_cast<const uchar *>(m_bytes.constData());
    m_size = quint64(m_bytes.size());
    RBPlistBytes::Trailer t;
    if (const QString why = RBPlistBytes::readTrailer(m_data, m_size, t); !why.isEmpty())
        return fail(why);
    m_offsetSize = t.offsetSize;
    m_refSize = t.refSize;
    m_objectCount = t.objectCount;
    m_top = t.top;
    m_tableOffset = t.tableOffset;
    m_offsets = m_data + m_tableOffset;
    // Every object starts after the header and before the table: object()
    // then needs to check only its own payload.
    if (const QString why = RBPlistBytes::checkOffsets(m_data, t); !why.isEmpty())
        return fail(why);
    // Each reference costs at least one byte, so only shared containers
    // expand a tree past the data's size: they get some room beyond it.
    m_nodeBudget = 8 * m_size + 4096;
    return true;
}

bool RBPlistView::readCount(const uchar *&p, quint8 low, quint64 &count) const
{
    // The limit is the start of the offset table, not the end of the data, so a count cannot be
    // read out of the table.
    return RBPlistBytes::readCount(p, m_data + m_tableOffset, low, count);
}

RBPlistView::Object RBPlistView::object(quint64 index) const
{
    Object o;
    if (index >= m_objectCount)
        return o;
    // open() found each offset below the table, so the marker byte is readable and `end - p`
    // cannot go negative after it.
    const uchar *p = m_data + bigEndian(m_offsets + index * quint64(m_offsetSize), m_offsetSize);
    const uchar *end = m_data + m_tableOffset;
    const quint8 marker = *p++;
    const quint8 high = marker >> 4;
    const quint8 low = marker & 0x0F;
    const quint64 avail = quint64(end - p);
    quint64 n = 0;
    switch (high) {
    case 0x0:
        if (low == 0x08 || low == 0x09) { // null and fill are no values here
            o.kind = Kind::Bool;
            o.width = low == 0x09;
        }
        return o;
    case 0x1: {
        // The low nibble is the power of two of the width: marker 0x12 means 1 << 2 = 4 bytes, and
        // 4 means 16.
        if (low > 4 || avail < (quint64(1) << low))
            return o;
        if (low == 4) {
            const quint64 hi = bigEndian(p, 8);
            const quint64 lo = bigEndian(p + 8, 8);
            // The high half must be a plain extension of the low one: all zeros for an unsigned
            // value, or all ones with the low half's sign bit set for a negative one.
            if (!(hi == 0 || (hi == ~quint64(0) && qint64(lo) < 0)))
                return o; // beyond 64 bits
        }
        o.kind = Kind::Integer;
        o.width = quint8(1 << low);
        o.bytes = p;
        return o;
    }
    case 0x2:
        if ((low == 2 && avail >= 4) || (low == 3 && avail >= 8)) {
            o.kind = Kind::Real;
            o.width = quint8(1 << low);
            o.bytes = p;
        }
        return o;
    case 0x3: {
        if (low != 3 || avail < 8)
            return o;
        const double secs = doubleAt(p, 8);
        // The bound also keeps date() in range: 1e12 seconds is 1e15 milliseconds, well within
        // qint64. NaN and infinities have no rounded value.
        if (!std::isfinite(secs) || std::fabs(secs) > kMaxDateSeconds)
            return o;
        o.kind = Kind::Date;
        o.width = 8;
        o.bytes = p;
        return o;
    }
    case 0x4:
    case 0x5:
    case 0x6: {
        if (!readCount(p, low, n))
            return o;
        const quint8 width = high == 0x6 ? 2 : 1;
        // Dividing the room left, rather than multiplying the count, keeps a huge count from
        // overflowing past the check.
        if (n > quint64(end - p) / width)
            return o;
        o.kind = high == 0x4 ? Kind::Data : Kind::String;
        o.width = width;
        o.count = n;
        o.bytes = p;
        return o;
    }
    case 0x8:
        if (low > 7 || avail < quint64(low) + 1)
            return o;
        o.kind = Kind::Uid;
        o.width = quint8(low + 1);
        o.bytes = p;
        return o;
    case 0xA:
    case 0xD: {
        if (!readCount(p, low, n))
            return o;
        // A dictionary entry takes two references, all keys first and then all values. With 2-byte
        // references and 20 bytes left, at most 5 pairs fit.
        const quint64 perEntry = quint64(m_refSize) * (high == 0xD ? 2 : 1);
        if (n > quint64(end - p) / perEntry)
            return o;
        o.kind = high == 0xD ? Kind::Dictionary : Kind::Array;
        o.count = n;
        o.bytes = p;
        return o;
    }
    default:
        return o; // sets, UTF-8 strings and unknown markers
    }
}

bool RBPlistView::equals(const Object &s, QStringView text) const
{
    if (s.kind != Kind::String || quint64(text.size()) != s.count)
        return false;
    if (s.width == 1)
        return text == QLatin1String(reinterpret_cast<const char *>(s.bytes), qsizetype(s.count));
    for (quint64 i = 0; i < s.count; ++i)
        if (text[qsizetype(i)].unicode() != qFromBigEndian<quint16>(s.bytes + 2 * i))
            return false;
    return true;
}

quint64 RBPlistView::find(const Object &dictionary, QStringView name) const
{
    if (dictionary.kind != Kind::Dictionary)
        return npos;
    // Walks backwards so that the last of several equal keys wins, as in expand(). A key that is
    // malformed or no string never matches, since equals() checks the kind.
    for (quint64 i = dictionary.count; i-- > 0;)
        if (equals(object(key(dictionary, i)), name))
            return value(dictionary, i);
    return npos;
}

QString RBPlistView::string(const Object &s) const
{
    if (s.width == 1)
        return QString::fromLatin1(reinterpret_cast<const char *>(s.bytes), qsizetype(s.count));
    QString out(qsizetype(s.count), Qt::Uninitialized);
    qFromBigEndian<quint16>(s.bytes, qsizetype(s.count), out.data());
    return out;
}

qint64 RBPlistView::integer(const Object &i) const
{
    // Widths below 8 are zero-extended, so a single byte 0xFF is 255; only 8- and 16-byte integers
    // can be negative.
    return i.width == 16 ? qint64(bigEndian(i.bytes + 8, 8)) : qint64(bigEndian(i.bytes, i.width));
}

double RBPlistView::real(const Object &r) const
{
    return doubleAt(r.bytes, r.width);
}

quint64 RBPlistView::uid(const Object &u) const
{
    return bigEndian(u.bytes, u.width);
}

QByteArray RBPlistView::data(const Object &d) const
{
    return QByteArray(reinterpret_cast<const char *>(d.bytes), qsizetype(d.count));
}

QDateTime RBPlistView::date(const Object &d) const
{
    const qint64 ms = qint64(std::llround(doubleAt(d.bytes, 8) * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(kEpoch2001Ms + ms, Qt::UTC);
}

QVariant RBPlistView::scalar(const Object &o) const
{
    switch (o.kind) {
    case Kind::Bool:
        return QVariant(o.width != 0);
    case Kind::Integer:
        // A zero high half with the top bit of the low half set is a positive value that qint64
        // would turn negative.
        if (o.width == 16 && bigEndian(o.bytes, 8) == 0 && qint64(bigEndian(o.bytes + 8, 8)) < 0)
            return QVariant(bigEndian(o.bytes + 8, 8)); // above INT64_MAX
        return QVariant(integer(o));
    case Kind::Real:
        return QVariant(real(o));
    case Kind::Date:
        return QVariant(date(o));
    case Kind::Data:
        return QVariant(data(o));
    case Kind::String:
        return QVariant(string(o));
    case Kind::Uid:
        return QVariant::fromValue(RBUid{uid(o)});
    default:
        return {};
    }
}

QVariant RBPlistView::toVariant(quint64 index) const
{
    QVariant out;
    QSet<quint64> onPath;
    // On failure the partly built value is dropped, and the path set with its leftover entries
    // goes too.
    if (!expand(index, 0, out, onPath))
        return {};
    return out;
}

bool RBPlistView::expand(quint64 index, int depth, QVariant &out, QSet<quint64> &onPath) const
{
    auto fail = [this](const QString &why) {
        // Keeps the first reason; it stays until the view is opened again or closed, even if a
        // later call succeeds.
        if (m_error.isEmpty())
            m_error = why;
        return false;
    };
    // Counted before the object is read, so malformed ones cost too. Once the budget is passed,
    // every further expansion fails until open() resets it.
    if (++m_nodes > m_nodeBudget)
        return fail(QStringLiteral("the property list expands beyond its size"));
    const Object o = object(index);
    if (o.kind == Kind::Invalid)
        return fail(QStringLiteral("object %1 is malformed or out of range").arg(index));
    if (o.kind != Kind::Array && o.kind != Kind::Dictionary) {
        out = scalar(o);
        return true;
    }
    // Scalars have returned by now, so containers may sit at depths 0 to 511 and a scalar at 512
    // still passes.
    if (depth >= kMaxDepth)
        return fail(QStringLiteral("nested deeper than %1").arg(kMaxDepth));
    // Only the containers being expanded right now are in the set, so this catches cycles while
    // letting siblings share a container.
    if (onPath.contains(index))
        return fail(QStringLiteral("object %1 contains itself").arg(index));
    onPath.insert(index);
    QVariant child;
    if (o.kind == Kind::Array) {
        QVariantList list;
        list.reserve(qsizetype(o.count));
        for (quint64 i = 0; i < o.count; ++i) {
            if (!expand(element(o, i), depth + 1, child, onPath))
                return false;
            list.append(std::move(child));
        }
        out = QVariant(std::move(list));
    } else {
        std::map<QString, QVariant> map;
        for (quint64 i = 0; i < o.count; ++i) {
            const Object k = object(key(o, i));
            if (k.kind != Kind::String)
                return fail(QStringLiteral("object %1 has a key that is no string").arg(index));
            if (!expand(value(o, i), depth + 1, child, onPath))
                return false;
            ++m_nodes; // the key
            // The end hint makes insertion cheap when keys come sorted; other orders still land
            // correctly, and a repeated key takes the later value.
            map.insert_or_assign(map.end(), string(k), std::move(child));
        }
        out = QVariant(QVariantMap(std::move(map)));
    }
    onPath.remove(index);
    return true;
}
