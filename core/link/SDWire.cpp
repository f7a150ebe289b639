/*
 * Turns call arguments into the bytes of a wire field and back. On the way out, encodeArgument
 * sorts a value by kind, refuses what may not cross, brings it to a form the property-list codec
 * takes or cuts a number to its type code, and hands it to RBPlist; nil, RBNull and index sets
 * return early in forms of their own. On the way in, decodeField tells those forms apart and
 * applyTypeCode repeats the cut for the declared code. A lone data object has a second path that
 * writes and finds its bytes without the codec. Between calls just a thread count and a per-thread
 * size estimate are kept.
 */
#include "core/link/SDWire.h"

#include "core/link/SDLinkException.h"
#include "core/utilities/storage/RBPlist.h"

#include <QAssociativeIterable>
#include <QDateTime>
#include <QLoggingCategory>
#include <QSequentialIterable>
#include <QThread>
#include <QStringList>

#include <algorithm>
#include <cstring>

Q_LOGGING_CATEGORY(lcWire, "zv.link")

namespace SDWire {

namespace {

// Lists up to this long (a chat's batch of lines holds at most a thousand)
// are written on the calling thread alone, deferred lists made as they come.
constexpr qsizetype SerialListElements = 4096;

// Threads for a large tree. Asked once: the count is a system call, and every
// message with a dictionary reaches this.
int parallelThreads()
{
    // A local static is initialized once even when several threads arrive together, so encoders
    // need no lock here. The clamp turns 16 cores into 6 threads.
    static const int threads = std::clamp(QThread::idealThreadCount(), 1, 6);
    return threads;
}

// List and Map hold the types whose storage the code below reads directly. The two Other kinds are
// reached through Qt's iterable views: they can pass canWireValue, but plistValue refuses them.
enum class Kind { Nil, Null, Scalar, IndexSet, List, Map, OtherSequence, OtherMap, Unknown };

// The numeric types, which kindOf takes as scalars and rawBits can turn into 64 bits. Plain char
// is not among them, so an argument of that type is refused.
bool isNumberType(int id)
{
    switch (id) {
    case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short:
    case QMetaType::UShort: case QMetaType::Double: case QMetaType::Float: case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Exact types are tested before the iterable views, because a string list, for one, can be viewed
// as a sequence too and would otherwise lose its own kind.
Kind kindOf(const QVariant &value)
{
    if (!value.isValid())
        return Kind::Nil;
    const QMetaType type = value.metaType();
    const int id = type.id();
    if (type == QMetaType::fromType<RBNull>())
        return Kind::Null;
    if (type == QMetaType::fromType<RBIndexSet>())
        return Kind::IndexSet;
    if (id == QMetaType::QString || id == QMetaType::QByteArray || id == QMetaType::QDateTime || isNumberType(id)
        || type == QMetaType::fromType<RBPlistDeferredList>())
        return Kind::Scalar; // a deferred list: records made when written
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList)
        return Kind::List;
    if (id == QMetaType::QVariantMap || id == QMetaType::QVariantHash || type == QMetaType::fromType<RBPlistRecord>())
        return Kind::Map;
    if (value.canView<QSequentialIterable>())
        return Kind::OtherSequence;
    if (value.canView<QAssociativeIterable>())
        return Kind::OtherMap;
    return Kind::Unknown;
}

QString typeName(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("nil");
    const char *name = value.metaType().name();
    return name ? QString::fromLatin1(name) : QStringLiteral("unknown");
}

// Converts depth first. `changed` is set but not cleared here, so a caller passes a fresh false;
// if it stays false, the result is the input itself and a parent can keep its own storage. The
// first failure ends the whole walk, and `offending` names the innermost value that failed, not
// the collection around it.
std::optional<QVariant> plistValue(const QVariant &value, bool &changed, QByteArray *offending, int depth)
{
    auto fail = [&](const QVariant &v) -> std::optional<QVariant> {
        if (offending)
            *offending = typeName(v).toLatin1();
        return std::nullopt;
    };
    // The argument itself is at depth 0, so a value at depth 513 is refused. The bound keeps the
    // recursion from using up the stack; writableAsIs has the same one and must keep it, or the
    // two would disagree about a deep tree.
    if (depth > 512)
        return fail(value);
    const int id = value.metaType().id();
    if (id == qMetaTypeId<RBPlistRecord>()) {
        // A compact dictionary (sorted string keys): as the map it stands for.
        changed = true;
        QVariantMap map;
        for (const auto &field : static_cast<const RBPlistRecord *>(value.constData())->fields) {
            bool c = false;
            auto item = plistValue(field.second, c, offending, depth + 1);
            if (!item)
                return std::nullopt;
            // The item's own flag is not looked at: the map is built anew whether or not the item
            // changed.
            map.insert(field.first, *item);
        }
        return QVariant(map);
    }
    if (id == qMetaTypeId<RBPlistDeferredList>())
        return value; // made and written by the codec
    switch (kindOf(value)) {
    case Kind::Scalar:
        switch (id) {
        case QMetaType::QString: case QMetaType::QByteArray: case QMetaType::QDateTime:
        case QMetaType::Bool: case QMetaType::LongLong: case QMetaType::Double:
            return value;
        case QMetaType::ULongLong: case QMetaType::ULong: case QMetaType::UInt: case QMetaType::UShort:
        case QMetaType::UChar: {
            changed = true;
            const quint64 u = value.toULongLong();
            // An unsigned number that fits is made signed, so 5u and 5 end as the same variant
            // type. Only from 2^63 up does it stay a quint64, since a qint64 would turn it
            // negative.
            return u > quint64(INT64_MAX) ? QVariant(u) : QVariant(qint64(u));
        }
        case QMetaType::Float:
            changed = true;
            return QVariant(value.toDouble());
        // Int, Long, Short and SChar are what is left here, and each fits a qint64.
        default:
            changed = true;
            return QVariant(value.toLongLong());
        }
    case Kind::List: {
        if (id == QMetaType::QStringList) {
            changed = true;
            const QStringList strings = value.toStringList();
            return QVariant(QVariantList(strings.cbegin(), strings.cend()));
        }
        const QVariantList list = value.toList();
        QVariantList out;
        bool any = false;
        for (qsizetype i = 0; i < list.size(); ++i) {
            bool c = false;
            auto item = plistValue(list[i], c, offending, depth + 1);
            if (!item)
                return std::nullopt;
            // The first converted element starts the copy. For [qint64 1, int 2, "x"], element 0
            // is left alone, element 1 changes, so `out` becomes [1] and then takes 2 and "x". A
            // list without conversions is not rebuilt.
            if (c && !any) {
                any = true;
                out = list.mid(0, i);
                out.reserve(list.size());
            }
            if (any)
                out.append(*item);
        }
        if (!any)
            return value;
        changed = true;
        return QVariant(out);
    }
    case Kind::Map: {
        QVariantMap map;
        if (id == QMetaType::QVariantHash) {
            const QVariantHash &hash = *static_cast<const QVariantHash *>(value.constData());
            // A hash is put into a map first, so it counts as changed even when none of its values
            // is converted.
            for (auto it = hash.cbegin(); it != hash.cend(); ++it)
                map.insert(it.key(), it.value());
        } else {
            // Records were dealt with above, so the one type left for this cast is QVariantMap.
            map = *static_cast<const QVariantMap *>(value.constData());
        }
        // Read through a const view; `out` copies the map on its first change only.
        const QVariantMap &in = map;
        QVariantMap out;
        bool any = false;
        for (auto it = in.cbegin(); it != in.cend(); ++it) {
            bool c = false;
            auto item = plistValue(it.value(), c, offending, depth + 1);
            if (!item)
                return std::nullopt;
            if (c) {
                // `out` shares the storage of `in` until the insert detaches it. The iterator
                // walks `in`, which is not written to, so it stays valid while `out` changes.
                if (!any)
                    out = in;
                any = true;
                out.insert(it.key(), *item);
            }
        }
        if (!any && id == QMetaType::QVariantMap)
            return value;
        changed = true;
        return QVariant(any ? out : map);
    }
    default:
        // Sets, maps with other keys, nil, RBNull and index sets inside a
        // collection, and every other kind.
        return fail(value);
    }
}

// Whether the codec can write `value` exactly as it stands, giving the bytes
// it would give for plistValue's result: true for property-list values made
// only of kinds the codec takes as they are (its other integer widths, float,
// string lists and compact records included). False for anything plistValue would refuse or
// must rebuild (hashes, char-sized numbers); the caller then goes through
// plistValue, which also names what failed. Reads the tree in place: nothing
// is copied, so a large snapshot is not duplicated just to be checked.
bool writableAsIs(const QVariant &value, int depth)
{
    // Too deep a tree is reported as not writable, which sends it to plistValue; that stops at the
    // same depth and names the value.
    if (depth > 512)
        return false;
    switch (value.metaType().id()) {
    case QMetaType::QString: case QMetaType::QByteArray: case QMetaType::QDateTime:
    case QMetaType::Bool: case QMetaType::LongLong: case QMetaType::Double:
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::ULongLong: case QMetaType::Float:
    case QMetaType::QStringList:
        return true;
    case QMetaType::QVariantList:
        for (const QVariant &item : *static_cast<const QVariantList *>(value.constData())) {
            if (!writableAsIs(item, depth + 1))
                return false;
        }
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap &map = *static_cast<const QVariantMap *>(value.constData());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!writableAsIs(it.value(), depth + 1))
                return false;
        }
        return true;
    }
    default:
        // These type ids are given out at run time, so they cannot be case labels in the switch.
        if (value.metaType().id() == qMetaTypeId<RBPlistDeferredList>())
            return true; // its records are the codec's to make
        if (value.metaType().id() == qMetaTypeId<RBPlistRecord>()) {
            for (const auto &field : static_cast<const RBPlistRecord *>(value.constData())->fields) {
                if (!writableAsIs(field.second, depth + 1))
                    return false;
            }
            return true;
        }
        return false;
    }
}

// Builds the exception and leaves the throw to the caller. The message gives the address and not
// the content of the value, and a zero code is shown as '?', since a zero byte would end the text
// there for a C reader.
SDLinkException unknownFormat(const QVariant &value, char code, QByteArrayView selector)
{
    return SDLinkException(QStringLiteral("Unknown argument format"),
                           QString::asprintf("Argument %p with type %c of selector %s is not allowed",
                                             value.constData(), code ? code : '?',
                                             printable(selector).toLatin1().constData()));
}

// Converts with saturation, because casting a double outside the range of qint64 is undefined in
// C++. So 1e30 gives INT64_MAX, -1e30 gives INT64_MIN, and 2.9 is cut to 2.
qint64 wireClampedDouble(double d)
{
    // NaN is the one value that is not equal to itself; it becomes 0.
    if (!(d == d))
        return 0;
    // This literal rounds to 2^63 as a double, so the test must be >=: 2^63 itself no longer fits.
    // The next double below it is 2^63 - 1024, which the cast takes.
    if (d >= 9223372036854775807.0)
        return INT64_MAX;
    if (d <= -9223372036854775808.0)
        return INT64_MIN;
    return qint64(d);
}

// The value's 64 bits, as the number accessors of the platform read them.
std::optional<quint64> rawBits(const QVariant &value)
{
    // nil counts as zero, so a nil argument for a number code is sent as 0. RBNull is no number
    // and gives nullopt.
    if (!value.isValid())
        return 0;
    const int id = value.metaType().id();
    if (!isNumberType(id))
        return std::nullopt;
    if (id == QMetaType::Double || id == QMetaType::Float)
        return quint64(wireClampedDouble(value.toDouble()));
    if (id == QMetaType::ULongLong || id == QMetaType::ULong)
        return value.toULongLong();
    // Signed values are sign-extended: an int of -1 becomes 64 one bits, from which the type
    // code's cast later takes its low part.
    return quint64(value.toLongLong());
}

} // namespace

// The first gate for an "@" argument. It looks into lists and at the keys of maps but not at map
// values, so {"a": RBNull} passes here and fails later as no property list.
bool canWireValue(const QVariant &value)
{
    switch (kindOf(value)) {
    case Kind::Nil: case Kind::Null: case Kind::Scalar: case Kind::IndexSet:
        return true;
    case Kind::List: case Kind::OtherSequence:
        return canWireValues(value);
    case Kind::Map: case Kind::OtherMap:
        return canWireValues(value);
    case Kind::Unknown:
        return false;
    }
    return false;
}

// An empty list passes. So does a list holding nil or RBNull, because both are wireable kinds by
// themselves; the conversion to a property list is what refuses them inside a collection.
bool canWireValues(const QVariantList &values)
{
    for (const QVariant &v : values) {
        if (!canWireValue(v))
            return false;
    }
    return true;
}

bool canWireValues(const QVariant &collection)
{
    const int id = collection.metaType().id();
    if (id == QMetaType::QVariantList)
        return canWireValues(collection.toList());
    if (id == QMetaType::QStringList || id == QMetaType::QVariantMap || id == QMetaType::QVariantHash
        || collection.metaType() == QMetaType::fromType<RBPlistRecord>())
        return true; // string elements or string keys
    switch (kindOf(collection)) {
    case Kind::OtherSequence:
        for (const QVariant &v : collection.value<QSequentialIterable>()) {
            if (!canWireValue(v))
                return false;
        }
        return true;
    case Kind::OtherMap: {
        // Keys alone are checked. A map with integer keys passes, although plistValue takes no map
        // of that type.
        const QAssociativeIterable map = collection.value<QAssociativeIterable>();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (!canWireValue(it.key()))
                return false;
        }
        return true;
    }
    // A value that is no collection gives false, even one that canWireValue accepts, such as a
    // string.
    default:
        return false;
    }
}

std::optional<QVariant> propertyListValue(const QVariant &value, QByteArray *offending)
{
    bool changed = false;
    return plistValue(value, changed, offending, 0);
}

// The "@" branch chooses by the kind of the value, the number codes by the code; what has not
// returned by then meets at the shared writer at the end. Refused values and codes throw before
// that writer is called.
QByteArray encodeArgument(char code, const QVariant &value, QByteArrayView selector)
{
    QVariant plist;
    switch (code) {
    case '@': {
        if (!canWireValue(value)) {
            // The value itself is not printed: link arguments carry passwords.
            const QString type = typeName(value);
            throw SDLinkException(QStringLiteral("Unknown object type"),
                                  QStringLiteral("Argument %1 (class %2) of selector %3 is not allowed")
                                      .arg(type, type, printable(selector)));
        }
        const Kind kind = kindOf(value);
        // Both become an empty field, which decodeField reads as nil, so the receiver cannot tell
        // RBNull from nil.
        if (kind == Kind::Nil || kind == Kind::Null)
            return QByteArray();
        if (kind == Kind::IndexSet)
            return value.value<RBIndexSet>().toData();
        // A chat's batch of lines: the writer checks its values as it goes,
        // rather than in a walk of its own over every record first. A value
        // to convert sends the batch the long way below.
        if (value.typeId() == QMetaType::QVariantList
            && static_cast<const QVariantList *>(value.constData())->size() <= SerialListElements) {
            // Sized by the bytes per element of the last long list, with room
            // to spare: a flood's batches are alike.
            static thread_local double bytesPerElement = 0;
            constexpr qsizetype LongList = 100;
            constexpr double MostExpected = 16 << 20;
            const qsizetype elements = static_cast<const QVariantList *>(value.constData())->size();
            // Example: a list of 200 elements that took 40000 bytes leaves 200 per element, and
            // the next list of 300 asks for 200 * 1.25 * 300 = 75000 bytes. Lists under 100
            // elements pass 0 and leave the estimate alone, as a few odd elements would distort
            // it. The cap of 16 MiB limits what one unusual list can make the next one reserve.
            const double expected = elements >= LongList ? bytesPerElement * 1.25 * double(elements) : 0;
            QByteArray bytes = RBPlist::writeBinaryAsIs(value, qsizetype(std::min(expected, MostExpected)));
            if (!bytes.isEmpty()) {
                if (elements >= LongList)
                    bytesPerElement = double(bytes.size()) / double(elements);
                return bytes;
            }
        }
        // Tried before the conversion because it copies nothing: `plist` then shares the storage
        // of the argument.
        if (writableAsIs(value, 0)) {
            plist = value;
            break;
        }
        // Reached by a value that needs rebuilding, such as a hash, or that is no property list at
        // all. The same walk either converts it or names what failed.
        QByteArray offending;
        auto converted = propertyListValue(value, &offending);
        if (!converted) {
            qCWarning(lcWire).noquote() << QStringLiteral("%1 is not a property list: %2")
                                               .arg(typeName(value), QString::fromLatin1(offending));
            throw SDLinkException(QStringLiteral("Not a property list"),
                                  QStringLiteral("Argument of class %1 of selector %2 holds %3")
                                      .arg(typeName(value), printable(selector), QString::fromLatin1(offending)));
        }
        plist = std::move(*converted);
        break;
    }
    case 's': case 'i': case 'q': case 'c': case 'I': case 'Q': {
        // All number codes start from the same 64 bits, so the type of the argument does not
        // matter as long as it is a number or nil. A string throws, even one made of digits.
        const auto bits = rawBits(value);
        if (!bits)
            throw unknownFormat(value, code, selector);
        switch (code) {
        // The casts keep the low bits: 70000 as 's' gives 70000 - 65536 = 4464, 3000000000 as 'i'
        // gives -1294967296, and -1 as 'I' gives 4294967295. For 'c' the whole value is tested
        // instead of cut, so 256 is true, not the 0 of its low byte.
        case 's': plist = QVariant(qint64(int16_t(*bits))); break;
        case 'i': plist = QVariant(qint64(int32_t(*bits))); break;
        case 'q': plist = QVariant(qint64(*bits)); break;
        case 'c': plist = QVariant(*bits != 0); break;
        case 'I': plist = QVariant(qint64(uint32_t(*bits))); break;
        default:
            // Follows plistValue: signed when it fits, unsigned from 2^63 up.
            plist = *bits > quint64(INT64_MAX) ? QVariant(quint64(*bits)) : QVariant(qint64(*bits));
            break;
        }
        break;
    }
    default:
        throw unknownFormat(value, code, selector);
    }
    QString error;
    // A large tree (a snapshot) is written on several threads; the same bytes.
    // A chat's batch of lines is not: a writer per line, joined again, made
    // the agent's flood take a quarter more CPU than one writer, which finds
    // the records' repeated keys by address.
    const int type = plist.typeId();
    // A list of 4096 elements still counts as a batch and gets one thread, while 4097 may use
    // several. A map gets the full thread count whatever its size.
    const bool batch = type == QMetaType::QVariantList
                       && static_cast<const QVariantList *>(plist.constData())->size() <= SerialListElements;
    const int threads = batch ? 1 : parallelThreads();
    QByteArray bytes = type == QMetaType::QVariantMap || type == QMetaType::QVariantList
                           || type == qMetaTypeId<RBPlistDeferredList>()
                           ? RBPlist::writeBinaryParallel(plist, threads, &error)
                           : RBPlist::writeBinary(plist, &error);
    if (bytes.isEmpty()) {
        qCWarning(lcWire).noquote() << QStringLiteral("Could not serialize %1 (%2)").arg(typeName(plist), error);
    }
    return bytes;
}

// Rounds up to 1, 2, 4 or 8 bytes, as the length marker stores the width as a power of two. 255
// needs 1, 256 needs 2, 65536 needs 4.
static int byteCountFor(quint64 v)
{
    return v < 0x100ULL ? 1 : v < 0x10000ULL ? 2 : v < 0x100000000ULL ? 4 : 8;
}

// Writes the low `n` bytes of `v`, highest first, by filling the buffer from its end: 300 in 2
// bytes gives 01 2C. `n` may be at most 8, the size of the buffer.
static void appendBE(QByteArray &out, quint64 v, int n)
{
    char bytes[8];
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        bytes[i] = char(v & 0xFF);
    out.append(bytes, n);
}

// Marker, length bytes and data together. Up to 14 bytes the length sits in the marker: 14 gives
// 15. Longer data needs a second marker and the length itself: 300 gives 2 + 2 + 300 = 304.
static qsizetype dataObjectSize(qsizetype length)
{
    return length < 15 ? 1 + length : 2 + byteCountFor(quint64(length)) + length;
}

// Must agree to the byte with what appendDataPropertyList writes: 8 bytes of header, the object,
// one table entry and a 32-byte trailer. For 300 bytes of data the table is at 8 + 304 = 312,
// which takes 2 bytes to write, so the total is 312 + 2 + 32 = 346.
qsizetype dataPropertyListSize(qsizetype length)
{
    const quint64 tableOffset = 8 + quint64(dataObjectSize(length));
    return qsizetype(tableOffset) + byteCountFor(tableOffset) + 32;
}

void appendDataPropertyList(QByteArray &out, QByteArrayView data)
{
    const qsizetype length = data.size();
    out.append("bplist00", 8);
    // The low half of the marker holds the length, so 5 bytes give 45. The value 15 there
    // announces a separate length, which is why 15 already takes the long form.
    if (length < 15) {
        out.append(char(0x40 | length));
    } else {
        const int n = byteCountFor(quint64(length));
        out.append(char(0x4F));
        // The low half is the exponent of the length's width: 300 is written as 4F 11 01 2C, where
        // 11 means 2^1 bytes.
        out.append(char(0x10 | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3)));
        appendBE(out, quint64(length), n);
    }
    out.append(data.data(), length);
    // One object at offset 8; the offsets take the width the table's own
    // position needs; then the trailer.
    const quint64 tableOffset = 8 + quint64(dataObjectSize(length));
    const int offsetSize = byteCountFor(tableOffset);
    appendBE(out, 8, offsetSize);
    // The trailer has a fixed order that dataInPropertyList reads back by position: six zero
    // bytes, offset width, reference width, then as 8-byte numbers the object count, the root's
    // index and the table position.
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetSize));
    out.append(char(1));
    appendBE(out, 1, 8);
    appendBE(out, 0, 8);
    appendBE(out, tableOffset, 8);
}

// Accepts a field only if header, length, table and trailer all fit one data object that fills it,
// so no other property list is mistaken for one. Nothing is copied: the offset returned counts
// from the start of `field`.
std::optional<std::pair<qsizetype, qsizetype>> dataInPropertyList(QByteArrayView field)
{
    const auto *p = reinterpret_cast<const uchar *>(field.data());
    const qsizetype size = field.size();
    // Checks no bounds; a caller must have made sure that the `n` bytes from `at` lie inside the
    // field.
    auto be = [p](qsizetype at, int n) {
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[at + i];
        return v;
    };
    // 42 bytes is the size of an empty data object: header 8, marker 1, table entry 1, trailer 32.
    // Testing it first lets the code read the marker and the byte after it.
    if (size < 8 + 1 + 1 + 32 || std::memcmp(p, "bplist00", 8) != 0 || (p[8] & 0xF0) != 0x40)
        return std::nullopt;
    qsizetype start = 9;
    quint64 length = p[8] & 0x0F;
    if (length == 0x0F) {
        if ((p[9] & 0xF0) != 0x10 || (p[9] & 0x0F) > 3)
            return std::nullopt;
        const int n = 1 << (p[9] & 0x0F);
        // The length bytes must end before the trailer starts, or the read below would run past
        // them.
        if (size < 10 + n + 32)
            return std::nullopt;
        length = be(10, n);
        start = 10 + n;
    }
    const qsizetype trailer = size - 32;
    const int offsetSize = p[trailer + 6];
    const quint64 tableOffset = be(trailer + 24, 8);
    // The order matters. Bounding `length` first keeps the sum with `start` from wrapping, and the
    // table must then end exactly at the trailer before its entry is read. For 300 bytes of data:
    // size 346, trailer at 314, start 12, table at 12 + 300 = 312, and 312 + 2 = 314.
    if (be(trailer + 8, 8) != 1 || be(trailer + 16, 8) != 0 || (offsetSize != 1 && offsetSize != 2 && offsetSize != 4
                                                                 && offsetSize != 8)
        || length > quint64(trailer) || tableOffset != quint64(start) + length
        || tableOffset + quint64(offsetSize) != quint64(trailer) || be(qsizetype(tableOffset), offsetSize) != 8)
        return std::nullopt;
    return std::make_pair(start, qsizetype(length));
}

std::optional<QVariant> decodeField(const QByteArray &field)
{
    // nil is an optional that holds an invalid QVariant, while nullopt means failure, so a caller
    // has to test the optional before the value.
    if (field.isEmpty())
        return QVariant();
    if (RBIndexSet::isIndexSetData(field)) {
        auto set = RBIndexSet::fromData(field);
        // Bytes in the index-set form that do not decode are an error; they are not tried as a
        // property list.
        if (!set)
            return std::nullopt;
        return QVariant::fromValue(std::move(*set));
    }
    // A large tree (a snapshot) is read on several threads; the same value.
    constexpr qsizetype ParallelFrom = qsizetype(1) << 20;
    // From 1 MiB up, and only for the binary form; everything else goes through the general reader
    // on the calling thread.
    const bool large = field.size() >= ParallelFrom && field.startsWith("bplist00");
    QVariant value = large ? RBPlist::readBinaryParallel(field, parallelThreads())
                           : RBPlist::read(field);
    if (!value.isValid())
        return std::nullopt;
    return value;
}

QVariant applyTypeCode(char code, const QVariant &value, QByteArrayView selector)
{
    if (code == '@')
        return value;
    const auto bits = rawBits(value);
    // strchr also finds the terminating zero of its string, so a zero code needs the test of its
    // own.
    if (!bits || !strchr("sicqIQ", code) || !code)
        throw unknownFormat(value, code, selector);
    switch (code) {
    // Cuts again by the declared code, since the number in the field may be wider: 70000 read as
    // 's' becomes 4464. A nil field arrives here as 0.
    case 's': return QVariant(qint64(int16_t(*bits)));
    case 'i': return QVariant(qint64(int32_t(*bits)));
    case 'q': return QVariant(qint64(*bits));
    case 'c': return QVariant(*bits != 0);
    case 'I': return QVariant(quint64(uint32_t(*bits)));
    default: return QVariant(quint64(*bits));
    }
}

// `max` counts input bytes, and a cut text is followed by three dots, so the result can be `max` +
// 3 characters long.
QString printable(QByteArrayView bytes, qsizetype max)
{
    QString out;
    const qsizetype n = std::min(bytes.size(), max);
    out.reserve(n + 3);
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        out.append(c >= 0x20 && c < 0x7f ? QChar(c) : QChar(u'?'));
    }
    if (bytes.size() > max)
        out.append(QStringLiteral("..."));
    return out;
}

} // namespace SDWire
