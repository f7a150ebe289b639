/*
 * Turns values and RBCoding objects into a binary keyed archive and back. The archiver gives
 * values uids, their indexes in one flat table; a container or object takes its place first and
 * gets its record once its parts have uids, so repeated and circular references to objects become
 * plain numbers. The unarchiver starts at the root uid and decodes entries when they are first
 * reached, with m_slots holding their state. Model objects call back into the coder from
 * encodeWithCoder() and initWithCoder(), and the last of m_records or m_frames is the object at
 * hand.
 */
#include "core/utilities/RBKeyedArchiver.h"

#include "core/utilities/RBAtomicFile.h"
#include "core/utilities/RBPlist.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include <sys/mman.h>

Q_LOGGING_CATEGORY(lcArchive, "zerovan.archive")

namespace {

// Bounds the recursion in both directions, since a deeply nested value or archive would otherwise
// use up the stack.
constexpr int kMaxDepth = 512;
// Milliseconds from the Unix epoch to the start of 2001 in UTC, from which NSDate counts: a stored
// time of 1.5 means 978307201500 ms since 1970.
constexpr qint64 kEpoch2001Ms = 978307200000LL;
constexpr qint64 kArchiveVersion = 100000;

const QString kNull = QStringLiteral("$null");
const QString kClass = QStringLiteral("$class");
const QString kClassName = QStringLiteral("$classname");
const QString kClasses = QStringLiteral("$classes");
const QString kObjectsKey = QStringLiteral("NS.objects");
const QString kKeysKey = QStringLiteral("NS.keys");
const QString kTimeKey = QStringLiteral("NS.time");
const QString kUUID = QStringLiteral("UUID");

// Keys of the archive's own (starting with "$") are kept apart from an
// object's keys by doubling a leading "$", as the platform does.
QString escapedKey(const QString &key)
{
    // put() and fieldRef() share this rule, so a field named "$class" is written and looked up as
    // "$$class" and cannot meet the record's own class reference.
    return key.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + key : key;
}

bool isUid(const QVariant &v)
{
    return v.typeId() == qMetaTypeId<RBUid>();
}

QString typeNameOf(const QVariant &v)
{
    const char *name = v.metaType().name();
    return name ? QString::fromLatin1(name) : QStringLiteral("an invalid value");
}

// A record's fields in QVariantMap order, a key encoded twice keeping its
// last value (as inserting into a map would).
RBPlistRecord sortedRecord(QList<std::pair<QString, QVariant>> fields)
{
    // The stable sort keeps equal keys in the order they were encoded, so the last of a run is the
    // newest. Fields b=1, a=2, b=3 sort to a=2, b=1, b=3; the loop skips b=1, moves b=3 to place 1
    // and cuts the list to two.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    qsizetype out = 0;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i + 1 < fields.size() && fields.at(i + 1).first == fields.at(i).first)
            continue;
        if (out != i)
            fields[out] = std::move(fields[i]);
        ++out;
    }
    fields.resize(out);
    return RBPlistRecord{std::move(fields)};
}

QVariant uidValue(quint64 uid)
{
    return QVariant::fromValue(RBUid{uid});
}

// Raises a depth counter for one scope and lowers it on every way out, early returns included. It
// holds a reference, so the counter has to outlive it.
struct DepthGuard
{
    int &depth;
    explicit DepthGuard(int &d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

struct Registry
{
    std::mutex mutex;
    std::unordered_map<std::string, RBCodingRegistry::Factory> factories;
};

Registry &registry()
{
    static Registry r; // plain table: safe during static initialisation
    return r;
}

} // namespace

// ---------------------------------------------------------------- registry

namespace RBCodingRegistry {

void registerClass(const char *className, Factory factory)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A later registration under the same name replaces the earlier factory.
    r.factories[className] = factory;
}

Factory factoryForClass(const QString &className)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.factories.find(className.toStdString());
    return it == r.factories.end() ? nullptr : it->second;
}

} // namespace RBCodingRegistry

// ---------------------------------------------------------------- RBCoder defaults
// A coder answers only its own direction.

void RBCoder::encodeObject(const RBCoding *, const QString &key)
{
    // The other encode defaults end up here, so encoding with a decoder is an error that names the
    // key.
    failWithError(QStringLiteral("cannot encode \"%1\" while decoding").arg(key));
}
void RBCoder::encodeValue(const QVariant &, const QString &key) { encodeObject(nullptr, key); }
void RBCoder::encodeInt(qint32, const QString &key) { encodeObject(nullptr, key); }
void RBCoder::encodeInteger(qint64, const QString &key) { encodeObject(nullptr, key); }
void RBCoder::encodeBool(bool, const QString &key) { encodeObject(nullptr, key); }
void RBCoder::encodeDouble(double, const QString &key) { encodeObject(nullptr, key); }
// The decoding defaults, in contrast, report nothing and give a null, zero or empty value.
bool RBCoder::containsValue(const QString &) const { return false; }
RBCoding *RBCoder::decodeObject(const QString &) { return nullptr; }
QVariant RBCoder::decodeValue(const QString &) { return {}; }
qint32 RBCoder::decodeInt(const QString &) { return 0; }
qint64 RBCoder::decodeInteger(const QString &) { return 0; }
bool RBCoder::decodeBool(const QString &) { return false; }
double RBCoder::decodeDouble(const QString &) { return 0; }
QString RBCoder::decodeSecret(const QString &) { return {}; }

// ---------------------------------------------------------------- archiver

RBKeyedArchiver::RBKeyedArchiver(RBSecretSink *secrets) : m_secrets(secrets)
{
    resetTables();
}

QByteArray RBKeyedArchiver::archivedData(const QVariant &root, RBSecretSink *secrets, QString *error)
{
    RBKeyedArchiver archiver(secrets);
    const QByteArray data = archiver.encodeRoot(root);
    if (error)
        *error = archiver.error();
    return data;
}

bool RBKeyedArchiver::archiveToFile(const QVariant &root, const QString &path, RBSecretSink *secrets,
                                    QString *error)
{
    QString why;
    const QByteArray data = archivedData(root, secrets, &why);
    // Empty data is the sign of failure. The old file is left alone then, because nothing has been
    // written yet.
    if (data.isEmpty()) {
        qCWarning(lcArchive).noquote() << QStringLiteral("Cannot archive %1: %2").arg(path, why);
        if (error)
            *error = why;
        return false;
    }
    return RBAtomicFile::write(path, data, error);
}

void RBKeyedArchiver::ObjectTable::clear()
{
    m_chunks.clear();
    m_size = 0;
}

quint64 RBKeyedArchiver::ObjectTable::push(const QVariant &entry)
{
    // A new chunk starts whenever the size is a multiple of kChunk, the very first push included.
    // Each chunk reserves its full length, so later pushes do not move the entries in it, and the
    // old size is the new entry's uid.
    if (m_size % kChunk == 0) {
        m_chunks.emplace_back();
        m_chunks.back().reserve(qsizetype(kChunk));
    }
    m_chunks.back().append(entry);
    return m_size++;
}

QVariantList RBKeyedArchiver::ObjectTable::takeList()
{
    QVariantList list;
    list.reserve(qsizetype(m_size));
    for (QVariantList &chunk : m_chunks) {
        for (QVariant &entry : chunk)
            list.append(std::move(entry));
        // Frees the emptied chunk at once, so the chunks and the growing list are not both held in
        // full.
        chunk = QVariantList();
    }
    clear();
    return list;
}

void RBKeyedArchiver::resetTables()
{
    m_objects.clear();
    // Takes uid 0 for nil. Real entries therefore start at 1, which lets a 0 mean "none yet" in
    // the class caches and a free slot in the string table.
    m_objects.push(kNull);
    m_objectUids.clear();
    // A power of two, as findString() masks the hash with size - 1; doubling keeps it one.
    m_strings = StringSlots(1024);
    m_oldStrings = StringSlots();
    m_migrated = 0;
    m_stringCount = 0;
    m_classUids.clear();
    m_arrayClass = m_dictionaryClass = m_dateClass = 0;
    m_records.clear();
    m_depth = 0;
}

QVariant RBKeyedArchiver::archiveOf(quint64 rootUid)
{
    QVariant archive = QVariantMap{
        {QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
        {QStringLiteral("$version"), kArchiveVersion},
        {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), QVariant::fromValue(RBUid{rootUid})}}},
        {QStringLiteral("$objects"), m_objects.takeList()},
    };
    // The entries have just been moved out and findString() reads strings through them, so the
    // tables are of no use now. Another encoding has to begin with resetTables().
    m_strings = StringSlots();
    m_oldStrings = StringSlots();
    return archive;
}

QByteArray RBKeyedArchiver::encodeRoot(const QVariant &root)
{
    clearError();
    resetTables();
    // An invalid root is legal and gets uid 0, the "$null" entry.
    const quint64 rootUid = uidForValue(root, 0);
    m_objectUids.clear();
    if (hasFailed())
        return {};
    QString why;
    const QByteArray data = RBPlist::writeBinary(archiveOf(rootUid), &why);
    if (data.isEmpty())
        failWithError(why);
    return data;
}

// The steps of uidForValue() for a list, one element at a time.
void RBKeyedArchiver::beginRootList()
{
    clearError();
    resetTables();
    m_rootListRefs = {};
    // Reserves uid 1 for the list, ahead of its elements; finishRootList() fills in the record.
    // The calls go beginRootList(), encodeRootElement() for each element, finishRootList(),
    // takeFinishedData().
    m_rootListUid = append(QVariant());
}

void RBKeyedArchiver::encodeRootElement(const QVariant &element)
{
    m_rootListRefs.uids.append(uidForValue(element, 1));
}

bool RBKeyedArchiver::finishRootList()
{
    m_objectUids.clear(); // guards of objects: released on the thread that made them
    if (hasFailed())
        return false;
    const quint64 cls = uidForBuiltinClass(m_arrayClass, QStringLiteral("NSArray"));
    // After this the table is complete, and takeFinishedData() works from it without touching a
    // model object.
    m_objects[m_rootListUid] = QVariant::fromValue(
        RBPlistRecord{{{kClass, uidValue(cls)}, {kObjectsKey, QVariant::fromValue(std::exchange(m_rootListRefs, {}))}}});
    return true;
}

QByteArray RBKeyedArchiver::takeFinishedData(QString *error)
{
    QString why = hasFailed() ? this->error() : QString();
    QByteArray data;
    // A failed encoding leaves the data empty and passes its own message on. `error` is written
    // when there is no data and otherwise left alone, unlike in archivedData().
    if (why.isEmpty())
        data = RBPlist::writeBinary(archiveOf(m_rootListUid), &why);
    m_objects.clear();
    if (data.isEmpty() && error)
        *error = why;
    return data;
}

quint64 RBKeyedArchiver::append(const QVariant &entry)
{
    return m_objects.push(entry);
}

quint64 RBKeyedArchiver::uidForClass(const QString &name, const QStringList &hierarchy)
{
    const auto it = m_classUids.constFind(name);
    if (it != m_classUids.cend())
        return *it;
    // The class list has to begin with the class itself: for "Item" with the hierarchy Base,
    // NSObject the record lists Item, Base, NSObject. It is stored once per name, so the hierarchy
    // of the first object seen counts.
    QStringList classes = hierarchy;
    if (classes.isEmpty() || classes.first() != name)
        classes.prepend(name);
    const quint64 uid = append(QVariantMap{{kClassName, name}, {kClasses, classes}});
    m_classUids.insert(name, uid);
    return uid;
}

quint64 RBKeyedArchiver::uidForBuiltinClass(quint64 &cached, const QString &name)
{
    // `cached` is the archiver's member for this class; 0 means no record yet, and later calls
    // skip the lookup by name.
    if (!cached)
        cached = uidForClass(name, {name, QStringLiteral("NSObject")});
    return cached;
}

quint64 RBKeyedArchiver::uidForObjectClass(const RBCoding *object)
{
    const QString name = object->className();
    const auto it = m_classUids.constFind(name);
    return it != m_classUids.cend() ? *it : uidForClass(name, object->classHierarchy());
}

RBKeyedArchiver::StringSlots::StringSlots(size_t count)
{
    // Anonymous memory comes zero-filled, so every slot starts with uid 0, which means free,
    // without a pass to clear it.
    void *memory = mmap(nullptr, count * sizeof(StringSlot), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    // Big pages where the system offers them: far fewer page faults.
    madvise(memory, count * sizeof(StringSlot), MADV_HUGEPAGE);
    entries = static_cast<StringSlot *>(memory);
    size = count;
}

RBKeyedArchiver::StringSlots::~StringSlots()
{
    if (entries)
        munmap(entries, size * sizeof(StringSlot));
}

// The uid of `s` in `table`, else 0 and (when asked) the free slot where it goes.
quint64 RBKeyedArchiver::findString(const StringSlots &table, size_t hash, const QString &s, size_t *freeSlot) const
{
    const size_t mask = table.size - 1;
    const StringSlot *entries = table.entries;
    size_t i = hash & mask;
    // Linear probing: the run ends at a free slot, so the table must never fill up; uidForString()
    // doubles it once more than half is taken. Comparing the stored hash first spares a visit to
    // the object table for strings that merely share a run.
    while (const quint64 uid = entries[i].uid) {
        if (entries[i].hash == hash && *static_cast<const QString *>(m_objects.at(uid).constData()) == s)
            return uid;
        i = (i + 1) & mask;
    }
    if (freeSlot)
        *freeSlot = i;
    return 0;
}

void RBKeyedArchiver::migrateStrings(size_t count)
{
    if (!m_oldStrings.size)
        return;
    const size_t mask = m_strings.size - 1;
    StringSlot *entries = m_strings.entries;
    // The inner min() keeps the sum from overflowing when uidForString() passes the largest size_t
    // to move everything.
    const size_t end = std::min(m_oldStrings.size, m_migrated + std::min(count, m_oldStrings.size));
    for (; m_migrated < end; ++m_migrated) {
        const StringSlot slot = m_oldStrings.entries[m_migrated];
        if (!slot.uid)
            continue;
        size_t i = slot.hash & mask;
        // No string comparison is needed: uidForString() searches both tables before adding, so a
        // slot not yet moved has no twin here.
        while (entries[i].uid)
            i = (i + 1) & mask;
        entries[i] = slot;
    }
    if (m_migrated == m_oldStrings.size)
        m_oldStrings = StringSlots();
}

quint64 RBKeyedArchiver::uidForString(const QString &s)
{
    const size_t hash = qHash(s, 0);
    // Runs before the lookup, since moving slots could fill the free slot that findString()
    // reports. Eight old slots move per call: after growing from 1024 to 2048, 128 calls empty the
    // old table, long before the 512 further new strings that bring the next growth.
    migrateStrings(8);
    size_t freeSlot = 0;
    if (const quint64 uid = findString(m_strings, hash, s, &freeSlot))
        return uid;
    if (m_oldStrings.size)
        if (const quint64 uid = findString(m_oldStrings, hash, s, nullptr))
            return uid;
    const quint64 uid = append(s);
    m_strings.entries[freeSlot] = StringSlot{hash, uid};
    // The 513th string in 1024 slots gives 1026 > 1024 and starts a table of 2048. The old one is
    // kept and emptied bit by bit, which spreads the cost; a leftover older table is emptied
    // first, as there is room for one.
    if (++m_stringCount * 2 > m_strings.size) {
        migrateStrings(std::numeric_limits<size_t>::max());
        m_oldStrings = std::exchange(m_strings, StringSlots(m_strings.size * 2));
        m_migrated = 0;
    }
    return uid;
}

// Gives the uid of the entry for a value, adding entries as needed. Strings, classes and objects
// are shared, whereas an equal number, list or map gets a new entry each time. A 0 stands for nil
// and also for failure, which callers tell apart by hasFailed().
quint64 RBKeyedArchiver::uidForValue(const QVariant &value, int depth)
{
    if (hasFailed())
        return 0;
    if (depth > kMaxDepth) {
        failWithError(QStringLiteral("values nested deeper than %1").arg(kMaxDepth));
        return 0;
    }
    const int type = value.typeId();
    switch (type) {
    case QMetaType::UnknownType:
        return 0; // nil
    case QMetaType::QString:
        return uidForString(*static_cast<const QString *>(value.constData()));
    case QMetaType::Bool:
        return append(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return append(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Kept unsigned, so that values above the largest qint64 survive.
        return append(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return append(value.toDouble());
    case QMetaType::QByteArray:
        return append(value.toByteArray());
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid()) {
            failWithError(QStringLiteral("cannot archive an invalid QDateTime"));
            return 0;
        }
        const quint64 uid = append(QVariant());
        const double secs = double(dt.toMSecsSinceEpoch() - kEpoch2001Ms) / 1000.0;
        const quint64 cls = uidForBuiltinClass(m_dateClass, QStringLiteral("NSDate"));
        m_objects[uid] = QVariant::fromValue(RBPlistRecord{{{kClass, uidValue(cls)}, {kTimeKey, secs}}});
        return uid;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // The list takes its uid before its elements: a root list holding just "x" becomes entry
        // 1, the string 2 and the class 3. The place is filled by index at the end, since the
        // table grows meanwhile.
        const quint64 uid = append(QVariant());
        RBUidArray refs;
        auto addAll = [&](const auto &list) {
            refs.uids.reserve(list.size());
            for (const auto &element : list)
                refs.uids.append(uidForValue(QVariant(element), depth + 1));
        };
        if (type == QMetaType::QVariantList)
            addAll(*static_cast<const QVariantList *>(value.constData()));
        else
            addAll(*static_cast<const QStringList *>(value.constData()));
        const quint64 cls = uidForBuiltinClass(m_arrayClass, QStringLiteral("NSArray"));
        m_objects[uid] = QVariant::fromValue(
            RBPlistRecord{{{kClass, uidValue(cls)}, {kObjectsKey, QVariant::fromValue(std::move(refs))}}});
        return uid;
    }
    case QMetaType::QVariantMap: {
        const quint64 uid = append(QVariant());
        const QVariantMap &map = *static_cast<const QVariantMap *>(value.constData());
        RBUidArray keys, values;
        keys.uids.reserve(map.size());
        values.uids.reserve(map.size());
        // Keys come first and values in a second pass, in the same sorted order, so position i in
        // both arrays belongs together. decodeDictionary() profits from the sorted keys.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            keys.uids.append(uidForString(it.key()));
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            values.uids.append(uidForValue(it.value(), depth + 1));
        const quint64 cls = uidForBuiltinClass(m_dictionaryClass, QStringLiteral("NSDictionary"));
        m_objects[uid] = QVariant::fromValue(RBPlistRecord{{{kClass, uidValue(cls)},
                                                                       {kKeysKey, QVariant::fromValue(std::move(keys))},
                                                                       {kObjectsKey, QVariant::fromValue(std::move(values))}}});
        return uid;
    }
    default:
        break;
    }
    if (type == qMetaTypeId<RBCoding *>())
        return uidForObject(value.value<RBCoding *>(), depth);
    if (value.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
        // Reads the stored pointer as a QObject pointer, which holds because QObject has to be the
        // first base of a class with Q_OBJECT; the cast below then looks for an RBCoding base.
        QObject *object = *static_cast<QObject *const *>(value.constData());
        if (!object)
            return 0;
        if (const RBCoding *coding = dynamic_cast<const RBCoding *>(object))
            return uidForObject(coding, depth);
        failWithError(QStringLiteral("cannot archive an object of class %1")
                          .arg(QString::fromLatin1(object->metaObject()->className())));
        return 0;
    }
    failWithError(QStringLiteral("cannot archive a value of type %1").arg(typeNameOf(value)));
    return 0;
}

quint64 RBKeyedArchiver::uidForObject(const RBCoding *object, int depth)
{
    if (!object || hasFailed())
        return 0;
    const auto found = m_objectUids.constFind(object);
    // The memo goes by address. If a QObject has died since, a new object may sit at the same
    // address, so a cleared guard voids the entry. Objects that are no QObject have no guard and
    // must live until the encoding ends.
    if (found != m_objectUids.cend() && (!found->guarded || found->guard))
        return found->uid; // reached before: stored once
    // `depth` counts the lists and maps around the object in the current field, m_depth the
    // objects being encoded.
    if (depth + m_depth > kMaxDepth) {
        failWithError(QStringLiteral("objects nested deeper than %1").arg(kMaxDepth));
        return 0;
    }
    const quint64 uid = append(QVariant());
    {
        // Entered before encodeWithCoder(), so a child that refers back to its parent finds the
        // uid instead of recursing. The block ends the reference early, because nested objects
        // insert into the same table and may move its entries.
        ObjectUid &memo = m_objectUids[object];
        memo.uid = uid;
        // QObject* of the model object (a cross cast: RBCoding is a second base).
        QObject *q = dynamic_cast<QObject *>(const_cast<RBCoding *>(object));
        memo.guard = q;
        memo.guarded = q != nullptr;
    }
    // From here until takeLast(), put() adds fields to this record; an object nested inside pushes
    // and pops its own record on top.
    m_records.append(Record{{}, object, object->secretKeys()});
    {
        DepthGuard guard(m_depth);
        object->encodeWithCoder(*this);
    }
    Record record = m_records.takeLast();
    const quint64 cls = uidForObjectClass(object);
    record.fields.append({kClass, uidValue(cls)});
    m_objects[uid] = QVariant::fromValue(sortedRecord(std::move(record.fields)));
    return uid;
}

bool RBKeyedArchiver::isSecret(const QString &key) const
{
    return !m_records.isEmpty() && m_records.last().secretKeys.contains(key);
}

void RBKeyedArchiver::put(const QString &key, const QVariant &value)
{
    if (m_records.isEmpty()) {
        failWithError(QStringLiteral("\"%1\" encoded outside an object").arg(key));
        return;
    }
    const Record &record = m_records.last();
    if (!isSecret(key)) {
        m_records.last().fields.append({escapedKey(key), value});
        return;
    }
    // A secret: to the sink, never into the file.
    QString identifier;
    QVariant uuid;
    // The identifier is the object's UUID field if that was encoded before the secret, else
    // codingIdentifier(). An object that relies on the field has to encode it ahead of its
    // secrets.
    for (const auto &field : record.fields)
        if (field.first == kUUID)
            uuid = field.second;
    if (isUid(uuid) && uuid.value<RBUid>().value < m_objects.size())
        identifier = m_objects.at(uuid.value<RBUid>().value).toString();
    if (identifier.isEmpty())
        identifier = record.object->codingIdentifier();
    // A secret that cannot be stored is dropped with a warning and the archive still succeeds; it
    // is not written in clear instead.
    if (!m_secrets || identifier.isEmpty()) {
        qCWarning(lcArchive).noquote()
            << QStringLiteral("No secret store for \"%1\" of %2: the value is not saved")
                   .arg(key, record.object->className());
        return;
    }
    m_secrets->storeSecret(identifier, key, value.toString());
}

void RBKeyedArchiver::encodeObject(const RBCoding *object, const QString &key)
{
    if (isSecret(key)) {
        put(key, QVariant());
        return;
    }
    put(key, QVariant::fromValue(RBUid{uidForObject(object, 0)}));
}

void RBKeyedArchiver::encodeValue(const QVariant &value, const QString &key)
{
    // Tested before uidForValue(), which would put the secret's text into the object table and so
    // into the file.
    if (isSecret(key)) {
        put(key, value);
        return;
    }
    put(key, QVariant::fromValue(RBUid{uidForValue(value, 0)}));
}

void RBKeyedArchiver::encodeInt(qint32 value, const QString &key)
{
    // Numbers and booleans stand in the record itself and take no uid; decodeValue() reads both
    // forms.
    put(key, qint64(value));
}

void RBKeyedArchiver::encodeInteger(qint64 value, const QString &key)
{
    put(key, value);
}

void RBKeyedArchiver::encodeBool(bool value, const QString &key)
{
    put(key, value);
}

void RBKeyedArchiver::encodeDouble(double value, const QString &key)
{
    put(key, value);
}

// ---------------------------------------------------------------- unarchiver
// Reads the entries of "$objects" straight from the property list's bytes
// (RBPlistView), each when first reached, into its final form: no tree of
// the whole file is built.

RBKeyedUnarchiver::RBKeyedUnarchiver(RBSecretSink *secrets) : m_secrets(secrets) {}

// Forgets the objects of an earlier decode (the caller owns them).
void RBKeyedUnarchiver::reset()
{
    m_created.clear();
    m_slots.clear();
    m_memo.clear();
    m_classes.clear();
    m_classIndex.clear();
    m_recentClasses[0] = m_recentClasses[1] = -1;
    m_frames.clear();
    m_root = QVariant();
    m_nodes = 0;
    m_depth = 0;
    clearError();
}

void RBKeyedUnarchiver::discard()
{
    // Reverse order; an object already deleted with its QObject parent is skipped.
    QList<QPointer<QObject>> guards;
    QList<bool> isQObject;
    // The guards are taken for all objects before the first deletion, as dynamic_cast on an object
    // already deleted would be undefined.
    for (RBCoding *object : std::as_const(m_created)) {
        QObject *q = dynamic_cast<QObject *>(object);
        guards.append(QPointer<QObject>(q));
        isQObject.append(q != nullptr);
    }
    for (qsizetype i = m_created.size() - 1; i >= 0; --i) {
        // A null guard alone proves nothing, since an object that is no QObject has one from the
        // start.
        if (isQObject[i] && !guards[i])
            continue;
        delete m_created[i];
    }
    m_created.clear();
    m_slots.clear();
    m_memo.clear();
    m_root = QVariant();
}

bool RBKeyedUnarchiver::decodeFile(const QString &path)
{
    QString why;
    const std::optional<QByteArray> data = RBAtomicFile::read(path, &why);
    if (!data) {
        // Clears the results of an earlier decode; the message is set afterwards because reset()
        // clears that too. A missing file comes without a message and gets the general one.
        reset();
        failWithError(why.isEmpty() ? QStringLiteral("Cannot read %1").arg(path) : why);
        return false;
    }
    return decodeData(*data);
}

bool RBKeyedUnarchiver::decodeData(const QByteArray &data)
{
    reset();
    // Only the binary form: the XML form keeps no UIDs (libplist reads
    // "CF$UID" as a dictionary), so it never held a keyed archive here.
    bool ok = m_view.open(data);
    if (!ok)
        failWithError(QStringLiteral("not a keyed archive: %1").arg(m_view.error()));
    ok = ok && decodeView();
    // The helper tables go whatever the outcome, while m_root and m_created stay as the result. On
    // failure discard() deletes the objects made so far.
    m_view.close();
    m_objects = {};
    m_slots = {};
    m_keyKinds = {};
    m_memo = {};
    m_classes = {};
    m_classIndex.clear();
    m_frames.clear();
    ok = ok && !hasFailed();
    if (!ok) {
        if (!hasFailed())
            failWithError(QStringLiteral("not a keyed archive"));
        failWithError(QStringLiteral("cannot decode the archive"));
        qCWarning(lcArchive).noquote() << QStringLiteral("Keyed archive not readable: %1").arg(error());
        discard();
        return false;
    }
    return true;
}

bool RBKeyedUnarchiver::decodeView()
{
    using Kind = RBPlistView::Kind;
    const RBPlistView::Object archive = m_view.object(m_view.topObject());
    const RBPlistView::Object archiver = m_view.object(m_view.find(archive, u"$archiver"));
    const RBPlistView::Object version = m_view.object(m_view.find(archive, u"$version"));
    m_objects = m_view.object(m_view.find(archive, u"$objects"));
    const RBPlistView::Object top = m_view.object(m_view.find(m_view.object(m_view.find(archive, u"$top")), u"root"));
    // A missing version is accepted; one that is present has to be 100000, as an integer or as a
    // real cut to one.
    const bool versionOk = m_view.find(archive, u"$version") == RBPlistView::npos
                           || (version.kind == Kind::Integer && m_view.integer(version) == kArchiveVersion)
                           || (version.kind == Kind::Real && qint64(m_view.real(version)) == kArchiveVersion);
    if (archive.kind != Kind::Dictionary || !m_view.equals(archiver, u"NSKeyedArchiver") || !versionOk
        || m_objects.kind != Kind::Array || top.kind != Kind::Uid)
        return false;
    if (m_objects.count > quint64(std::numeric_limits<qint32>::max()))
        return false; // past what the slot table indexes
    m_slots.assign(size_t(m_objects.count), Unseen);
    m_keyKinds.assign(size_t(m_view.objectCount()), KeyUnknown);
    // Shared entries are decoded once, but a consumer walks every copy:
    // bound the expanded size by the archive's own.
    m_nodeBudget = 8 * m_objects.count + 4096;
    Decoded root;
    if (!decodeAt(m_view.uid(top), root))
        return false;
    m_root = std::move(root.value);
    return true;
}

bool RBKeyedUnarchiver::charge(quint64 nodes)
{
    // Twenty arrays that each name the next one twice would expand to 2^20 - 1 = 1048575 arrays,
    // while an archive of 22 entries has a budget of 8 * 22 + 4096 = 4272 and stops early.
    m_nodes += nodes;
    if (m_nodes <= m_nodeBudget)
        return true;
    failWithError(QStringLiteral("archive expands beyond its size"));
    return false;
}

RBPlistView::Object RBKeyedUnarchiver::entry(quint64 uid) const
{
    // Two numberings meet here: a uid counts entries of "$objects", and element() turns it into an
    // index into the whole property list.
    return m_view.object(m_view.element(m_objects, uid));
}

// What the key at `plistIndex` is, from the cache once met.
RBKeyedUnarchiver::KeyKind RBKeyedUnarchiver::keyKind(quint64 plistIndex)
{
    if (plistIndex >= m_keyKinds.size())
        return KeyNotString;
    // A reference into the cache, so the comparisons below run once for each key object however
    // many records use it.
    quint8 &known = m_keyKinds[size_t(plistIndex)];
    if (known == KeyUnknown) {
        const RBPlistView::Object key = m_view.object(plistIndex);
        known = key.kind != RBPlistView::Kind::String ? KeyNotString
                : m_view.equals(key, kClass)          ? KeyClass
                : m_view.equals(key, kObjectsKey)     ? KeyObjects
                : m_view.equals(key, kKeysKey)        ? KeyKeys
                : m_view.equals(key, kTimeKey)        ? KeyTime
                : m_view.equals(key, u"NS.string")    ? KeyString
                : m_view.equals(key, u"NS.data")      ? KeyData
                                                      : KeyOther;
    }
    return KeyKind(known);
}

// False when a key of the record is no string. A key written twice keeps
// its last value.
bool RBKeyedUnarchiver::scanRecord(const RBPlistView::Object &record, RecordKeys &keys)
{
    for (quint64 i = 0; i < record.count; ++i) {
        switch (keyKind(m_view.key(record, i))) {
        case KeyNotString:
            return false;
        case KeyClass:
            keys.cls = m_view.value(record, i);
            break;
        case KeyObjects:
            keys.objects = m_view.value(record, i);
            break;
        case KeyKeys:
            keys.keys = m_view.value(record, i);
            break;
        case KeyTime:
            keys.time = m_view.value(record, i);
            break;
        case KeyString:
            keys.string = m_view.value(record, i);
            break;
        case KeyData:
            keys.data = m_view.value(record, i);
            break;
        // Other keys are an object's own fields, which fieldRef() finds by name when the object
        // asks.
        default:
            break;
        }
    }
    return true;
}

// The class a record names under "$class"; null when it names none.
const RBKeyedUnarchiver::ClassInfo *RBKeyedUnarchiver::classOf(quint64 classRef)
{
    quint64 uid = 0;
    if (!uidOf(classRef, uid) || uid >= m_objects.count)
        return nullptr;
    qsizetype index = -1;
    // The two classes met last are tried before the hash, which suits runs of records of the same
    // few classes.
    for (qsizetype recent : m_recentClasses)
        if (recent >= 0 && m_classes[size_t(recent)].uid == uid)
            index = recent;
    if (index < 0) {
        const auto known = m_classIndex.constFind(uid);
        if (known != m_classIndex.cend()) {
            index = *known;
        } else {
            ClassInfo info;
            info.uid = uid;
            const RBPlistView::Object classRecord = entry(uid);
            const RBPlistView::Object name = m_view.object(m_view.find(classRecord, kClassName));
            if (classRecord.kind == RBPlistView::Kind::Dictionary && name.kind == RBPlistView::Kind::String)
                info.name = m_view.string(name);
            const QString &cls = info.name;
            if (cls == QLatin1String("NSArray") || cls == QLatin1String("NSMutableArray"))
                info.builtin = Builtin::Array;
            else if (cls == QLatin1String("NSDictionary") || cls == QLatin1String("NSMutableDictionary"))
                info.builtin = Builtin::Dictionary;
            else if (cls == QLatin1String("NSDate"))
                info.builtin = Builtin::Date;
            else if (cls == QLatin1String("NSString") || cls == QLatin1String("NSMutableString"))
                info.builtin = Builtin::String;
            else if (cls == QLatin1String("NSData") || cls == QLatin1String("NSMutableData"))
                info.builtin = Builtin::Data;
            else if (!cls.isEmpty())
                info.factory = RBCodingRegistry::factoryForClass(cls); // only registered classes are made
            index = qsizetype(m_classes.size());
            m_classIndex.insert(uid, index);
            m_classes.push_back(std::move(info));
        }
        m_recentClasses[1] = m_recentClasses[0];
        m_recentClasses[0] = index;
    }
    const ClassInfo &info = m_classes[size_t(index)];
    return info.name.isEmpty() ? nullptr : &info;
}

// A string or container decoded a second time is kept from then on.
void RBKeyedUnarchiver::remember(quint64 uid, qint32 slot, const Decoded &decoded)
{
    // `slot` is the state before this decode. On the first visit the entry becomes Seen, on the
    // second the value goes into m_memo and the slot holds its index, so a value used once takes
    // no memo space.
    if (slot == Seen) {
        m_slots[size_t(uid)] = qint32(m_memo.size());
        m_memo.push_back(decoded);
    } else {
        m_slots[size_t(uid)] = Seen;
    }
}

bool RBKeyedUnarchiver::decodeAt(quint64 uid, Decoded &out)
{
    using Kind = RBPlistView::Kind;
    if (hasFailed())
        return false;
    if (uid >= m_objects.count) {
        failWithError(QStringLiteral("reference %1 out of range").arg(uid));
        return false;
    }
    // Reset here, because callers reuse one Decoded for successive elements.
    out.nodes = 1;
    if (uid == 0) {
        out.value = QVariant();
        return charge(1); // "$null": nil
    }
    const qint32 slot = m_slots[size_t(uid)];
    // Slots from 0 up are indexes into m_memo; the states lie below 0. A copy is charged with the
    // number of nodes in the whole value and not with 1, since whoever walks the result meets them
    // all again.
    if (slot >= 0) {
        const Decoded &memo = m_memo[size_t(slot)];
        out = memo;
        return charge(memo.nodes);
    }
    // A list or map inside itself would have no end as a value, so it is refused. Objects may be
    // circular: objectAt() gives them a memo slot before reading their fields.
    if (slot == InProgress) {
        failWithError(QStringLiteral("entry %1 contains itself").arg(uid));
        return false;
    }
    const RBPlistView::Object e = entry(uid);
    switch (e.kind) {
    case Kind::String:
        out.value = m_view.string(e);
        remember(uid, slot, out);
        return charge(1);
    case Kind::Bool:
    case Kind::Integer:
    case Kind::Real:
    case Kind::Data:
    case Kind::Date:
        out.value = m_view.scalar(e);
        return charge(1);
    case Kind::Dictionary:
        return decodeRecord(uid, e, slot, out);
    default:
        failWithError(QStringLiteral("entry %1 is no archive object").arg(uid));
        return false;
    }
}

bool RBKeyedUnarchiver::decodeRecord(quint64 uid, const RBPlistView::Object &record, qint32 slot, Decoded &out)
{
    using Kind = RBPlistView::Kind;
    RecordKeys keys;
    if (!scanRecord(record, keys)) {
        failWithError(QStringLiteral("entry %1 has a key that is no string").arg(uid));
        return false;
    }
    const ClassInfo *cls = classOf(keys.cls);
    if (!cls) {
        failWithError(QStringLiteral("entry %1 has no class").arg(uid));
        return false;
    }
    // Objects are shared by pointer and not copied, so they go their own way, without InProgress,
    // and a reference to one costs 1 however much it holds.
    if (cls->builtin == Builtin::Object) {
        RBCoding *object = objectAt(uid, record, *cls);
        if (!object)
            return false;
        out.value = QVariant::fromValue(object);
        return charge(1);
    }

    if (m_depth >= kMaxDepth) {
        failWithError(QStringLiteral("archive nested deeper than %1").arg(kMaxDepth));
        return false;
    }
    if (!charge(1))
        return false;
    // Overwrites the slot while the parameter keeps the earlier state, which remember() needs
    // afterwards.
    m_slots[size_t(uid)] = InProgress;
    DepthGuard guard(m_depth);
    bool ok = false;
    switch (cls->builtin) {
    case Builtin::Array:
        ok = decodeArray(keys, out);
        break;
    case Builtin::Dictionary:
        ok = decodeDictionary(keys, out);
        break;
    case Builtin::Date: {
        const RBPlistView::Object time = m_view.object(keys.time);
        // An integer that scalar() does not give as a LongLong ends as NaN, as does a time of
        // another kind; the finite test below then rejects it.
        const double secs = time.kind == Kind::Real                                ? m_view.real(time)
                            : time.kind == Kind::Integer && m_view.scalar(time).typeId() == QMetaType::LongLong
                                ? double(m_view.integer(time))
                                : std::nan("");
        // Below 1e12 seconds the product with 1000 stays under 1e15 and fits a qint64 with the
        // 2001 offset added.
        ok = std::isfinite(secs) && std::fabs(secs) < 1e12;
        if (ok)
            out.value = QDateTime::fromMSecsSinceEpoch(kEpoch2001Ms + qint64(std::llround(secs * 1000.0)), Qt::UTC);
        break;
    }
    case Builtin::String:
    case Builtin::Data: {
        // Mutable strings and data keep their contents under "NS.string" / "NS.data".
        const bool isString = cls->builtin == Builtin::String;
        const RBPlistView::Object inner = m_view.object(isString ? keys.string : keys.data);
        ok = inner.kind == (isString ? Kind::String : Kind::Data);
        if (ok)
            out.value = isString ? QVariant(m_view.string(inner)) : QVariant(m_view.data(inner));
        break;
    }
    case Builtin::Object:
        break;
    }
    if (!ok) {
        m_slots[size_t(uid)] = Unseen;
        failWithError(QStringLiteral("entry %1 is a malformed %2").arg(uid).arg(cls->name));
        return false;
    }
    // Decoded again when met a second time (an equal value), kept from then on.
    remember(uid, slot, out);
    return true;
}

// The array of UIDs a value record keeps under one of its keys (its
// elements are checked as they are read).
bool RBKeyedUnarchiver::uidRefs(quint64 plistIndex, RBPlistView::Object &refs) const
{
    refs = m_view.object(plistIndex);
    return refs.kind == RBPlistView::Kind::Array;
}

bool RBKeyedUnarchiver::decodeArray(const RecordKeys &record, Decoded &out)
{
    RBPlistView::Object refs;
    if (!uidRefs(record.objects, refs))
        return false;
    QVariantList list;
    list.reserve(qsizetype(refs.count));
    Decoded element;
    quint64 nodes = 1;
    for (quint64 i = 0; i < refs.count; ++i) {
        quint64 uid = 0;
        if (!uidOf(m_view.element(refs, i), uid) || !decodeAt(uid, element))
            return false;
        // The list counts 1 and adds its elements: three strings make 4 nodes, the price of a
        // later copy from the memo.
        nodes += element.nodes;
        list.append(std::move(element.value));
    }
    out.value = QVariant(std::move(list));
    out.nodes = nodes;
    return true;
}

bool RBKeyedUnarchiver::decodeDictionary(const RecordKeys &record, Decoded &out)
{
    RBPlistView::Object keys, values;
    // Keys and values pair up by position, so arrays of different length make the record
    // malformed.
    if (!uidRefs(record.keys, keys) || !uidRefs(record.objects, values) || keys.count != values.count)
        return false;
    // Built as the std::map under QVariantMap: keys (shared strings from the
    // memo) and values move in; keys come sorted from this archiver, so the
    // end is the place.
    std::map<QString, QVariant> map;
    QString key;
    Decoded element;
    quint64 nodes = 1;
    for (quint64 i = 0; i < keys.count; ++i) {
        quint64 keyUid = 0, valueUid = 0;
        if (!uidOf(m_view.element(keys, i), keyUid) || !uidOf(m_view.element(values, i), valueUid)
            || !decodeKey(keyUid, key, nodes) || !decodeAt(valueUid, element))
            return false;
        nodes += element.nodes;
        // A key that comes twice keeps its last value. The hint is no more than a shortcut: keys
        // out of order still land in the right place.
        map.insert_or_assign(map.end(), std::move(key), std::move(element.value));
    }
    out.value = QVariant(QVariantMap(std::move(map)));
    out.nodes = nodes;
    return true;
}

// A dictionary key, which must be a string; one met before is shared from
// the memo.
bool RBKeyedUnarchiver::decodeKey(quint64 uid, QString &key, quint64 &nodes)
{
    const qint32 slot = uid < m_objects.count ? m_slots[size_t(uid)] : Unseen;
    if (slot >= 0 && m_memo[size_t(slot)].value.typeId() == QMetaType::QString) {
        key = *static_cast<const QString *>(m_memo[size_t(slot)].value.constData());
        nodes += 1;
        return charge(1);
    }
    Decoded decoded;
    if (!decodeAt(uid, decoded) || decoded.value.typeId() != QMetaType::QString)
        return false;
    key = std::move(*static_cast<QString *>(decoded.value.data()));
    nodes += decoded.nodes;
    return true;
}

RBCoding *RBKeyedUnarchiver::objectAt(quint64 uid, const RBPlistView::Object &record, const ClassInfo &cls)
{
    if (!cls.factory) {
        failWithError(QStringLiteral("unknown class %1").arg(cls.name));
        return nullptr;
    }
    if (m_depth >= kMaxDepth) {
        failWithError(QStringLiteral("archive nested deeper than %1").arg(kMaxDepth));
        return nullptr;
    }
    RBCoding *object = cls.factory();
    if (!object) {
        failWithError(QStringLiteral("class %1 made no object").arg(cls.name));
        return nullptr;
    }
    // Registered before its fields are read, so references back to it resolve.
    m_created.append(object);
    // Points at the memo at once, so a circular reference gets this object although its fields may
    // be unread. An initWithCoder() must therefore not count on the contents of the objects it
    // decodes.
    m_slots[size_t(uid)] = qint32(m_memo.size());
    m_memo.push_back(Decoded{QVariant::fromValue(object), 1});
    m_frames.append(Frame{record, object});
    {
        DepthGuard guard(m_depth);
        object->initWithCoder(*this);
    }
    m_frames.removeLast();
    // On failure the object is not deleted here: it is in m_created, and discard() deletes it.
    return hasFailed() ? nullptr : object;
}

// The property-list object under `key` in the record being read, or npos.
quint64 RBKeyedUnarchiver::fieldRef(const QString &key) const
{
    // Outside an initWithCoder() there is no record, so containsValue() is false and the decode
    // calls give their defaults.
    if (m_frames.isEmpty())
        return RBPlistView::npos;
    return m_view.find(m_frames.last().record, escapedKey(key));
}

bool RBKeyedUnarchiver::containsValue(const QString &key) const
{
    return fieldRef(key) != RBPlistView::npos;
}

QVariant RBKeyedUnarchiver::decodeValue(const QString &key)
{
    const quint64 ref = fieldRef(key);
    // An absent field gives an invalid value and no error, as a stored nil does; containsValue()
    // tells the two apart.
    if (ref == RBPlistView::npos)
        return {};
    quint64 uid = 0;
    if (!uidOf(ref, uid)) {
        // A number stored in the record itself (or any other inline value).
        const QVariant v = m_view.toVariant(ref);
        if (!v.isValid())
            failWithError(m_view.error());
        return v;
    }
    Decoded d;
    // A failure gives an invalid value too, but the error stays set, and objectAt() checks it once
    // initWithCoder() returns.
    return decodeAt(uid, d) ? std::move(d.value) : QVariant();
}

RBCoding *RBKeyedUnarchiver::decodeObject(const QString &key)
{
    const QVariant v = decodeValue(key);
    return v.typeId() == qMetaTypeId<RBCoding *>() ? v.value<RBCoding *>() : nullptr;
}

qint64 RBKeyedUnarchiver::decodeInteger(const QString &key)
{
    const QVariant v = decodeValue(key);
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return 0;
        // Casting a double outside the qint64 range is undefined, so values from 9.2e18 up, a
        // little below 2^63, become the maximum, and likewise downwards: 1e300 gives the maximum,
        // 2.9 gives 2.
        return d >= 9.2e18 ? std::numeric_limits<qint64>::max()
               : d <= -9.2e18 ? std::numeric_limits<qint64>::min()
                              : qint64(d);
    }
    default:
        return 0;
    }
}

qint32 RBKeyedUnarchiver::decodeInt(const QString &key)
{
    // Clamps instead of wrapping: 3000000000 becomes 2147483647.
    return qint32(std::clamp<qint64>(decodeInteger(key), std::numeric_limits<qint32>::min(),
                                     std::numeric_limits<qint32>::max()));
}

bool RBKeyedUnarchiver::decodeBool(const QString &key)
{
    const QVariant v = decodeValue(key);
    // Tested as a real, since decodeInteger() would cut 0.5 to 0 and give false.
    if (v.typeId() == QMetaType::Double)
        return v.toDouble() != 0;
    return decodeInteger(key) != 0;
}

double RBKeyedUnarchiver::decodeDouble(const QString &key)
{
    const QVariant v = decodeValue(key);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return v.toDouble();
    default:
        return 0;
    }
}

QString RBKeyedUnarchiver::decodeSecret(const QString &key)
{
    if (containsValue(key))
        return decodeString(key); // written in clear by an earlier version
    if (!m_secrets || m_frames.isEmpty())
        return {};
    // Follows the order of put(): the UUID field, then codingIdentifier(). Here the field is found
    // wherever it stands in the record, but codingIdentifier() is asked of an object that is still
    // being read.
    QString identifier = decodeValue(kUUID).toString();
    if (identifier.isEmpty())
        identifier = m_frames.last().object->codingIdentifier();
    if (identifier.isEmpty())
        return {};
    return m_secrets->secret(identifier, key).value_or(QString());
}
