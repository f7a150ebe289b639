/*
 * Turns QVariant trees and RBCoding objects into an NSKeyedArchiver binary property list and back.
 * Archiving first gives each value a uid, its position in "$objects", and notes it in a stream of
 * 32-bit words; writeArchive() then walks that stream and emits the list to memory or to a file.
 * Unarchiving starts at the root and decodes entries from the bytes as they are reached, with
 * m_slots recording the state of each. Objects are made by factories from a shared registry.
 * Recorded errors stop further values in both directions, and fields an object names as secret go
 * to an RBSecretSink.
 */
#include "core/utilities/storage/RBKeyedArchiver.h"

#include "core/utilities/storage/RBAtomicFile.h"
#include "core/utilities/storage/RBMappedFile.h"
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/RBPlistBytes_p.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>

#include <sys/mman.h>

Q_LOGGING_CATEGORY(lcArchive, "zerovan.archive")

namespace {

// Bounds the recursion in both directions, so deeply nested input ends in an error and not in an
// exhausted stack.
constexpr int kMaxArchiveDepth = 512;
using RBPlistBytes::kEpoch2001Ms;
// Written under "$version" and compared again by decodeView(), so changing it makes existing
// archives unreadable.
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
    // put() and fieldRef() both pass through here and have to agree, or fields would not be found
    // again. "$class" becomes "$$class"; "name" stays as it is.
    return key.startsWith(QLatin1Char('$')) ? QLatin1Char('$') + key : key;
}

QString typeNameOf(const QVariant &v)
{
    const char *name = v.metaType().name();
    return name ? QString::fromLatin1(name) : QStringLiteral("an invalid value");
}

// Counts a level up for the length of a scope, so early returns restore the depth too.
struct DepthGuard
{
    int &depth;
    explicit DepthGuard(int &d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

struct ClassRegistry
{
    std::mutex mutex;
    std::unordered_map<std::string, RBCodingRegistry::Factory> factories;
};

// The table is built on the first call, so static initialisers in other translation units may
// register classes in whatever order they run.
ClassRegistry &classRegistry()
{
    static ClassRegistry r; // plain table: safe during static initialisation
    return r;
}

} // namespace

// ---------------------------------------------------------------- registry

namespace RBCodingRegistry {

void registerClass(const char *className, Factory factory)
{
    ClassRegistry &r = classRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A second registration under the same name replaces the first.
    r.factories[className] = factory;
}

// Gives null for a name nobody registered. The lock covers the lookup alone, so the factory itself
// runs outside it.
Factory factoryForClass(const QString &className)
{
    ClassRegistry &r = classRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.factories.find(className.toStdString());
    return it == r.factories.end() ? nullptr : it->second;
}

} // namespace RBCodingRegistry

// ---------------------------------------------------------------- RBCoder defaults
// A coder answers only its own direction.

void RBCoder::encodeObject(const RBCoding *, const QString &key)
{
    failWithError(QStringLiteral("cannot encode \"%1\" while decoding").arg(key));
}
// The typed encoders funnel into encodeObject(), so each records an error naming its key. The
// decode defaults after them return an empty or zero value and record nothing.
void RBCoder::encodeValue(const QVariant &, const QString &key) { encodeObject(nullptr, key); }
void RBCoder::encodeInt(qint32, const QString &key) { encodeObject(nullptr, key); }
void RBCoder::encodeInteger(qint64, const QString &key) { encodeObject(nullptr, key); }
void RBCoder::encodeBool(bool, const QString &key) { encodeObject(nullptr, key); }
void RBCoder::encodeDouble(double, const QString &key) { encodeObject(nullptr, key); }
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
    // The "$null" entry and the fixed key ids have to exist before the first value is encoded.
    resetTables();
}

QByteArray RBKeyedArchiver::archivedData(const QVariant &root, RBSecretSink *secrets, QString *error)
{
    RBKeyedArchiver archiver(secrets);
    const QByteArray data = archiver.encodeRoot(root);
    // Assigned on success as well, which replaces whatever text the caller's string held before.
    if (error)
        *error = archiver.error();
    return data;
}

bool RBKeyedArchiver::archiveToFile(const QVariant &root, const QString &path, RBSecretSink *secrets,
                                    QString *error)
{
    RBKeyedArchiver archiver(secrets);
    // A value that cannot be archived fails during this collecting step, before a file is opened.
    const quint64 rootUid = archiver.uidForValue(root, 0);
    // The memo of objects serves only the collecting of values; writeArchive() works from the
    // recorded entries.
    archiver.m_objectUids.clear();
    if (archiver.hasFailed()) {
        qCWarning(lcArchive).noquote() << QStringLiteral("Cannot archive %1: %2").arg(path, archiver.error());
        if (error)
            *error = archiver.error();
        return false;
    }
    return archiver.writeArchiveToFile(rootUid, path, error);
}

namespace {

// The temporary file of an archive being written: the disk write of what is
// final starts as it comes, so the sync at the end waits for little. The
// references of "$objects" (the head of the file, up to `headEnd`) are set as
// entries are done, a batch at a time in order: the head is final up to the
// last batch set.
class ArchiveFileSink final : public RBPlistSink
{
public:
    explicit ArchiveFileSink(const QString &path) : file(path) {}

    bool append(const char *data, size_t size) override
    {
        if (!file.append(data, size))
            return false;
        // Write-back leaves out the head, whose references are still being set. With headEnd at 1
        // MiB and nothing started, the first range goes out when the file reaches 3 MiB and covers
        // 1 to 3 MiB; the next waits for 5 MiB.
        const quint64 from = std::max(kicked, headEnd);
        if (file.size() >= from + kStep) {
            file.startWriteBack(from, file.size());
            kicked = file.size();
        }
        return true;
    }

    bool writeAt(quint64 offset, const char *data, size_t size) override
    {
        if (!file.writeAt(offset, data, size))
            return false;
        const quint64 end = offset + size;
        // Only writes that end inside the head count. This relies on the references of "$objects"
        // arriving in ascending order: everything below `end` is then final, apart from the first
        // page, which headKicked skips from the start.
        if (end <= headEnd && end >= headKicked + kStep) {
            file.startWriteBack(headKicked, end);
            headKicked = end;
        }
        return true;
    }

    RBAtomicFile::Writer file;
    // Zero until writeArchive() has laid out the "$objects" array.
    quint64 headEnd = 0;
    // End of the part behind the head whose write-back has been started.
    quint64 kicked = 0;
    quint64 headKicked = 4096; // the first page holds references set last

private:
    // Two shifted by 20 bits is 2 MiB, the least amount for which a write-back is started.
    static constexpr quint64 kStep = quint64(2) << 20;
};

} // namespace

// Writes the recorded entries to a temporary file and commits it only when each step before
// succeeded, so a half-written archive does not replace what is at `path`. The tables are emptied
// on success and failure alike, so the archiver needs a new encode before it can write again.
bool RBKeyedArchiver::writeArchiveToFile(quint64 rootUid, const QString &path, QString *error)
{
    ArchiveFileSink sink(path);
    QString why;
    bool ok = sink.file.isGood();
    if (ok) {
        RBPlistWriter writer(&sink);
        ok = writeArchive(rootUid, writer, &sink.headEnd, &why) && writer.finishToSink(&why);
    }
    // Done before commit(), so the tables' memory is not held while the disk is waited for.
    resetTables();
    ok = ok && sink.file.commit();
    // An error of the file takes precedence; `why` covers the cases where the file is well but the
    // archive could not be laid out. Only the latter are logged here.
    if (!ok && error)
        *error = sink.file.error().isEmpty() ? why : sink.file.error();
    if (!ok && sink.file.error().isEmpty())
        qCWarning(lcArchive).noquote() << QStringLiteral("Cannot archive %1: %2").arg(path, why);
    return ok;
}

// Hands out `count` adjacent words. An entry is not split between chunks, and a chunk's array
// stays where it is when others are added. uidForValue() depends on that, as it fills an entry's
// words after encoding the children. Chunks start at 4096 words and double up to kChunk; a larger
// request gets a chunk of its exact size. Words left over at the end of a chunk stay unused.
quint32 *RBKeyedArchiver::Words::reserve(size_t count)
{
    if (m_chunks.empty() || m_chunks.back().size - m_chunks.back().used < count) {
        // Small first: most archives are small.
        Chunk chunk;
        chunk.size = std::max(m_chunks.empty() ? size_t(4096) : std::min(kChunk, m_chunks.back().size * 2), count);
        chunk.words.reset(new quint32[chunk.size]); // filled as entries are made
        m_chunks.push_back(std::move(chunk));
    }
    Chunk &chunk = m_chunks.back();
    quint32 *words = chunk.words.get() + chunk.used;
    chunk.used += count;
    return words;
}

void RBKeyedArchiver::Words::clear()
{
    m_chunks.clear();
}

void RBKeyedArchiver::resetTables()
{
    m_words.clear();
    m_entryCount = 0;
    quint64 nullUid = 0;
    // Has to be the first entry: uid 0 then means nil, here and in decodeAt(), and the cached
    // class uids can use 0 for "not made yet".
    newEntry(Kind::Null, 1, nullUid);
    m_objectUids.clear();
    m_seenStrings.assign(kSeenStrings, SeenString{});
    m_stringTexts.clear();
    m_stringUids.clear();
    // The size has to be a power of two, because findString() masks the hash with size - 1. An
    // empty m_oldStrings means that no move between tables is under way.
    m_strings = StringSlots(1024);
    m_oldStrings = StringSlots();
    m_migrated = 0;
    m_data.clear();
    m_objectRecords.clear();
    m_classes.clear();
    m_keyTexts.clear();
    m_keyIds.clear();
    // The order of this list fixes the ids 0 to 3, which writeArchive() uses through the enum of
    // key ids; change both together.
    for (const QString &key : {kClass, kKeysKey, kObjectsKey, kTimeKey})
        keyId(key); // kClassKeyId...kTimeKeyId
    m_classUids.clear();
    m_arrayClass = m_dictionaryClass = m_dateClass = 0;
    m_records.clear();
    m_depth = 0;
    m_rootListUid = m_rootListClass = 0;
    m_rootListRefs.clear();
}

// Starts an entry: the kind goes in the first word and the uid is the number of entries made
// before. The other words are uninitialised and have to be filled by the caller. `words` has to
// match the step writeArchive() takes for that kind, or the walk loses its place.
quint32 *RBKeyedArchiver::newEntry(Kind kind, size_t words, quint64 &uid)
{
    quint32 *entry = m_words.reserve(words);
    entry[0] = quint32(kind);
    uid = m_entryCount++;
    return entry;
}

// Gives each distinct key text a small number in order of first use. Fields then carry the number,
// and m_keyTexts turns it back into text.
quint32 RBKeyedArchiver::keyId(const QString &key)
{
    const auto it = m_keyIds.constFind(key);
    if (it != m_keyIds.cend())
        return *it;
    const quint32 id = quint32(m_keyTexts.size());
    m_keyTexts.append(key);
    m_keyIds.insert(key, id);
    return id;
}

QByteArray RBKeyedArchiver::encodeRoot(const QVariant &root)
{
    // Clears errors and tables first, so one archiver can encode several roots in turn. Empty data
    // means failure.
    clearError();
    resetTables();
    const quint64 rootUid = uidForValue(root, 0);
    m_objectUids.clear();
    if (hasFailed())
        return {};
    QString why;
    const QByteArray data = writeArchive(rootUid, &why);
    if (data.isEmpty())
        failWithError(why);
    return data;
}

// The steps of uidForValue() for a list, one element at a time.
void RBKeyedArchiver::beginRootList()
{
    clearError();
    resetTables();
    // The number of elements is unknown at this point, so the entry has no room for references;
    // they gather in m_rootListRefs. Coming right after "$null", the list gets uid 1.
    newEntry(Kind::RootList, 1, m_rootListUid);
}

void RBKeyedArchiver::encodeRootElement(const QVariant &element)
{
    // Depth 1 is what uidForValue() would use for the elements of a list at depth 0.
    m_rootListRefs.append(quint32(uidForValue(element, 1)));
}

bool RBKeyedArchiver::finishRootList()
{
    m_objectUids.clear(); // guards of objects: released on the thread that made them
    if (hasFailed())
        return false;
    // Made after the elements, as uidForValue() does for a list. The uids, and with them the
    // bytes, then match those of a list archived in one go.
    m_rootListClass = uidForBuiltinClass(m_arrayClass, QStringLiteral("NSArray"));
    return true;
}

QByteArray RBKeyedArchiver::takeFinishedData(QString *error)
{
    // The parameter hides the method error(), hence the explicit this.
    QString why = hasFailed() ? this->error() : QString();
    QByteArray data;
    if (why.isEmpty())
        data = writeArchive(m_rootListUid, &why);
    resetTables();
    if (data.isEmpty() && error)
        *error = why;
    return data;
}

bool RBKeyedArchiver::writeFinishedFile(const QString &path, QString *error)
{
    // After a failed encode the tables are dropped and `path` is left untouched.
    if (hasFailed()) {
        if (error)
            *error = this->error();
        resetTables();
        return false;
    }
    return writeArchiveToFile(m_rootListUid, path, error);
}

// Classes are told apart by name alone: the hierarchy given on the first call is the one stored.
// The list has to begin with the class itself, so "Foo" with the hierarchy {"Base"} is stored as
// {"Foo", "Base"}.
quint64 RBKeyedArchiver::uidForClass(const QString &name, const QStringList &hierarchy)
{
    const auto it = m_classUids.constFind(name);
    if (it != m_classUids.cend())
        return *it;
    QStringList classes = hierarchy;
    if (classes.isEmpty() || classes.first() != name)
        classes.prepend(name);
    quint64 uid = 0;
    // The second word is the index in m_classes of the record appended on the next line.
    newEntry(Kind::Class, 2, uid)[1] = quint32(m_classes.size());
    m_classes.push_back(ClassRecord{name, classes});
    m_classUids.insert(name, uid);
    return uid;
}

quint64 RBKeyedArchiver::uidForBuiltinClass(quint64 &cached, const QString &name)
{
    // Zero can stand for "not made yet" because uid 0 belongs to "$null".
    if (!cached)
        cached = uidForClass(name, {name, QStringLiteral("NSObject")});
    return cached;
}

quint64 RBKeyedArchiver::uidForObjectClass(const RBCoding *object)
{
    const QString name = object->className();
    const auto it = m_classUids.constFind(name);
    // classHierarchy() is asked only when the class name is met for the first time.
    return it != m_classUids.cend() ? *it : uidForClass(name, object->classHierarchy());
}

RBKeyedArchiver::StringSlots::StringSlots(size_t count)
{
    // Anonymous mappings start out zeroed, and an index1 of 0 marks a free slot, so the table
    // needs no further setup.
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
    // A default-constructed table has no memory to give back.
    if (entries)
        munmap(entries, size * sizeof(StringSlot));
}

// The index + 1 of `s` in m_stringTexts when `table` has it, else 0 and
// (when asked) the free slot where it goes.
quint32 RBKeyedArchiver::findString(const StringSlots &table, quint32 hash, const QString &s, size_t *freeSlot) const
{
    const size_t mask = table.size - 1;
    const StringSlot *entries = table.entries;
    // Linear probing: a taken slot leads to the next one, wrapping at the end. With 1024 slots the
    // mask is 1023, so a hash ending in slot 1023 goes on at slot 0. The loop ends because tables
    // grow once they are about half full. A table of size 0 must not be passed in, since it has no
    // slots to read.
    size_t i = hash & mask;
    while (const quint32 index1 = entries[i].index1) {
        // Comparing the stored hash first spares most text comparisons.
        if (entries[i].hash == hash && m_stringTexts[index1 - 1] == s)
            return index1;
        i = (i + 1) & mask;
    }
    if (freeSlot)
        *freeSlot = i;
    return 0;
}

// Moves strings from the table before the last growth into the present one, looking at up to
// `count` old slots per call. The cost of growing is thereby spread over many lookups. Until it is
// done, uidForString() has to search both tables.
void RBKeyedArchiver::migrateStrings(size_t count)
{
    if (!m_oldStrings.size)
        return;
    const size_t mask = m_strings.size - 1;
    StringSlot *entries = m_strings.entries;
    // Limiting `count` to the table's size first keeps the sum from overflowing when the caller
    // passes the largest size_t to mean "all".
    const size_t end = std::min(m_oldStrings.size, m_migrated + std::min(count, m_oldStrings.size));
    for (; m_migrated < end; ++m_migrated) {
        const StringSlot slot = m_oldStrings.entries[m_migrated];
        if (!slot.index1)
            continue;
        // No text is compared here: the old table holds each string once, and uidForString() adds
        // to the new table only what neither has.
        size_t i = slot.hash & mask;
        while (entries[i].index1)
            i = (i + 1) & mask;
        entries[i] = slot;
    }
    // Dropping the old table sets its size to 0, which tells the callers that the move is over.
    if (m_migrated == m_oldStrings.size)
        m_oldStrings = StringSlots();
}

// Gives each distinct text one uid. It tries a small cache keyed by address and length, then the
// present table, then the old one while strings are still being moved. A text found in none of
// them gets a new entry.
quint64 RBKeyedArchiver::uidForString(const QString &s)
{
    // Strings are mostly copies of a few (keys, types, names): one whose
    // characters are those of a string stored is that string. The stored
    // copy holds them, so they can neither change (a writer would detach)
    // nor be freed and their address taken by another text.
    const size_t slot = (quintptr(s.constData()) >> 3 ^ size_t(s.size())) & (kSeenStrings - 1);
    // An index1 of 0 marks a cache slot not used so far, hence the third test before the hit is
    // taken.
    const SeenString &seen = m_seenStrings[slot];
    if (seen.data == s.constData() && seen.size == s.size() && seen.index1)
        return m_stringUids[seen.index1 - 1];
    const quint32 hash = quint32(qHash(s, 0));
    // Has to run before findString(), since moving a string could take the free slot that call
    // reports. Eight slots per lookup are enough: after growing from 1024 to 2048 slots, 128
    // lookups empty the old table, while the next growth needs 512 more strings.
    migrateStrings(8);
    size_t freeSlot = 0;
    quint32 index1 = findString(m_strings, hash, s, &freeSlot);
    if (!index1 && m_oldStrings.size)
        index1 = findString(m_oldStrings, hash, s, nullptr);
    if (index1) {
        // Only a text sharing the stored copy's characters may enter the cache. Another buffer
        // with equal contents could be freed and its address reused for a different text.
        if (m_stringTexts[index1 - 1].constData() == s.constData())
            m_seenStrings[slot] = SeenString{s.constData(), s.size(), index1};
        return m_stringUids[index1 - 1];
    }
    quint64 uid = 0;
    quint32 *entry = newEntry(Kind::String, 2, uid);
    const quint32 index = m_stringTexts.push(s);
    m_stringUids.push(quint32(uid));
    entry[1] = index;
    // The stored copy shares the characters of `s`, so this address stays valid for the cache.
    // Both tables keep the index plus one, leaving 0 for "none".
    m_seenStrings[slot] = SeenString{s.constData(), s.size(), index + 1};
    m_strings.entries[freeSlot] = StringSlot{hash, index + 1};
    // Grows once more than half the slots are taken: the 513th string turns 1024 slots into 2048.
    // A move still under way is finished first, because only one old table can be kept.
    if (m_stringTexts.size() * 2 > m_strings.size) {
        migrateStrings(std::numeric_limits<size_t>::max());
        m_oldStrings = std::exchange(m_strings, StringSlots(m_strings.size * 2));
        m_migrated = 0;
    }
    return uid;
}

namespace {

// Low word first, and bitsAt() reads it back the same way: 0x100000002 is stored as 2, then 1.
void putBits(quint32 *words, quint64 bits)
{
    words[0] = quint32(bits);
    words[1] = quint32(bits >> 32);
}

quint64 bitsAt(const quint32 *words)
{
    return quint64(words[0]) | quint64(words[1]) << 32;
}

// Copies the bit pattern, so a real, negative zero and NaN included, passes through the word
// stream unchanged.
quint64 bitsOf(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

double realOf(quint64 bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Ids of the keys every archive has (resetTables() makes them first).
enum : quint32 { kClassKeyId, kKeysKeyId, kObjectsKeyId, kTimeKeyId };

} // namespace

// Records a value with all it contains and returns its uid. Zero means nil but also failure, so
// callers go on and test hasFailed() at the end. A container takes its entry before its contents,
// which puts it ahead of the children it is the first to reach.
quint64 RBKeyedArchiver::uidForValue(const QVariant &value, int depth)
{
    if (hasFailed())
        return 0;
    if (depth > kMaxArchiveDepth) {
        failWithError(QStringLiteral("values nested deeper than %1").arg(kMaxArchiveDepth));
        return 0;
    }
    quint64 uid = 0;
    auto scalar = [&](Kind kind, quint64 bits) {
        // Three words in all: the kind, then the 64 bits in two halves.
        putBits(newEntry(kind, 3, uid) + 1, bits);
        return uid;
    };
    const int type = value.typeId();
    // Strings, classes and objects are stored once and shared. Numbers, dates, byte arrays and
    // containers get an entry for each occurrence, even when equal.
    switch (type) {
    case QMetaType::UnknownType:
        return 0; // nil
    case QMetaType::QString:
        return uidForString(*static_cast<const QString *>(value.constData()));
    case QMetaType::Bool:
        newEntry(Kind::Bool, 2, uid)[1] = value.toBool();
        return uid;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return scalar(Kind::Signed, quint64(value.toLongLong()));
    // Kept apart from the signed kinds, so values above the largest qint64 keep their meaning.
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return scalar(Kind::Unsigned, value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return scalar(Kind::Real, bitsOf(value.toDouble()));
    case QMetaType::QByteArray:
        newEntry(Kind::Data, 2, uid)[1] = m_data.push(value.toByteArray());
        return uid;
    case QMetaType::QDateTime: {
        const QDateTime &dt = *static_cast<const QDateTime *>(value.constData());
        if (!dt.isValid()) {
            failWithError(QStringLiteral("cannot archive an invalid QDateTime"));
            return 0;
        }
        // Four words: the kind, the class uid and the two halves of the time. The class comes
        // after the date itself in "$objects" when this is the first date.
        quint32 *entry = newEntry(Kind::Date, 4, uid);
        // Seconds since the start of 2001, with milliseconds as the fraction: 1500 ms after that
        // moment is stored as 1.5.
        putBits(entry + 2, bitsOf(double(dt.toMSecsSinceEpoch() - kEpoch2001Ms) / 1000.0));
        entry[1] = quint32(uidForBuiltinClass(m_dateClass, QStringLiteral("NSDate")));
        return uid;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        auto addAll = [&](const auto &list) {
            // The words are the kind, the count, the class uid and one uid per element, so a list
            // of three takes six. They are reserved before the elements are encoded; nested
            // entries land behind them without moving them.
            quint32 *entry = newEntry(Kind::Array, 3 + size_t(list.size()), uid);
            entry[1] = quint32(list.size());
            quint32 *refs = entry + 3;
            for (const auto &element : list) {
                if constexpr (std::is_same_v<std::decay_t<decltype(element)>, QVariant>)
                    *refs++ = quint32(uidForValue(element, depth + 1));
                else
                    *refs++ = quint32(uidForValue(QVariant(element), depth + 1));
            }
            entry[2] = quint32(uidForBuiltinClass(m_arrayClass, QStringLiteral("NSArray")));
        };
        if (type == QMetaType::QVariantList)
            addAll(*static_cast<const QVariantList *>(value.constData()));
        else
            addAll(*static_cast<const QStringList *>(value.constData()));
        return uid;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap &map = *static_cast<const QVariantMap *>(value.constData());
        const size_t n = size_t(map.size());
        // The words are the kind, the count, the class uid, all key uids and then all value uids.
        // A map of two entries takes seven words.
        quint32 *entry = newEntry(Kind::Dictionary, 3 + 2 * n, uid);
        entry[1] = quint32(n);
        quint32 *keys = entry + 3;
        quint32 *values = keys + n;
        // One pass over the map (a tree): the values' addresses are kept
        // to take their uids after all the keys'.
        constexpr size_t kInline = 16;
        const QVariant *inlineValues[kInline];
        std::unique_ptr<const QVariant *[]> moreValues(n > kInline ? new const QVariant *[n] : nullptr);
        // Up to 16 addresses fit in the local array; a larger map needs the heap block.
        const QVariant **mapValues = n > kInline ? moreValues.get() : inlineValues;
        size_t k = 0;
        for (auto it = map.cbegin(); it != map.cend(); ++it, ++k) {
            *keys++ = quint32(uidForString(it.key()));
            mapValues[k] = &it.value();
        }
        for (k = 0; k < n; ++k)
            *values++ = quint32(uidForValue(*mapValues[k], depth + 1));
        entry[2] = quint32(uidForBuiltinClass(m_dictionaryClass, QStringLiteral("NSDictionary")));
        return uid;
    }
    default:
        break;
    }
    // The id of RBCoding* is given out at run time and so cannot be a case label in the switch.
    if (type == qMetaTypeId<RBCoding *>())
        return uidForObject(value.value<RBCoding *>(), depth);
    if (value.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
        // Qt requires QObject to be the first base, so the stored pointer can be read as a
        // QObject* whatever its declared class. The cast to RBCoding then crosses over to the
        // other base.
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

// Stores an object once, by address, and returns the same uid for later references. The object
// writes its fields through encodeWithCoder(), which calls back into the encode methods here, and
// so nested objects return to this method.
quint64 RBKeyedArchiver::uidForObject(const RBCoding *object, int depth)
{
    if (!object || hasFailed())
        return 0;
    const auto found = m_objectUids.constFind(object);
    // A QObject deleted since it was stored leaves a null guard. Another object may now live at
    // that address, so the old uid is not used for it. Objects that are no QObject are matched by
    // address alone and have to stay alive during the whole encode.
    if (found != m_objectUids.cend() && (!found->guarded || found->guard))
        return found->uid; // reached before: stored once
    // encodeObject() and encodeValue() start again at depth 0 for each field, so the nesting of
    // objects is counted separately in m_depth.
    if (depth + m_depth > kMaxArchiveDepth) {
        failWithError(QStringLiteral("objects nested deeper than %1").arg(kMaxArchiveDepth));
        return 0;
    }
    quint64 uid = 0;
    quint32 *entry = newEntry(Kind::Object, 2, uid);
    {
        // The uid is noted before the fields are encoded, which lets references back to this
        // object, cycles included, end here. The inner scope keeps the reference from being used
        // later: nested objects insert into the hash and may move its contents.
        ObjectUid &memo = m_objectUids[object];
        memo.uid = uid;
        // QObject* of the model object (a cross cast: RBCoding is a second base).
        QObject *q = dynamic_cast<QObject *>(const_cast<RBCoding *>(object));
        memo.guard = q;
        memo.guarded = q != nullptr;
    }
    // m_records is a stack whose last record receives the fields put() adds. Nested objects push
    // and pop their own on top.
    m_records.append(Record{{}, object, object->secretKeys(), {}});
    {
        DepthGuard guard(m_depth);
        object->encodeWithCoder(*this);
    }
    QList<Field> fields = m_records.takeLast().fields;
    // Among the fields Kind::Null marks a uid, here that of the class. An object's own field named
    // "$class" cannot clash with it, because put() escapes the name.
    fields.append(Field{kClassKeyId, Kind::Null, uidForObjectClass(object)});
    // In key order, a key encoded twice keeping its last value (as a
    // dictionary would).
    std::stable_sort(fields.begin(), fields.end(),
                     [this](const Field &a, const Field &b) { return m_keyTexts.at(a.key) < m_keyTexts.at(b.key); });
    // The stable sort keeps equal keys in the order they were encoded, and only the last of each
    // run is copied. The fields a=1, b=2, a=3 sort to a=1, a=3, b=2 and end as a=3, b=2.
    qsizetype out = 0;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i + 1 < fields.size() && fields.at(i + 1).key == fields.at(i).key)
            continue;
        fields[out++] = fields.at(i);
    }
    fields.resize(out);
    // Taken only now, since nested objects have appended their own records meanwhile. The index
    // therefore does not follow the order of uids.
    entry[1] = quint32(m_objectRecords.size());
    m_objectRecords.push_back(std::move(fields));
    return uid;
}

bool RBKeyedArchiver::isSecret(const QString &key) const
{
    // Compares the key as the object gave it, before escaping. Outside an object this is false,
    // and put() then reports the misuse.
    return !m_records.isEmpty() && m_records.last().secretKeys.contains(key);
}

// A field of the object being encoded; Kind::Null stands for a uid.
void RBKeyedArchiver::put(const QString &key, Kind kind, quint64 value)
{
    if (m_records.isEmpty()) {
        failWithError(QStringLiteral("\"%1\" encoded outside an object").arg(key));
        return;
    }
    m_records.last().fields.append(Field{keyId(escapedKey(key)), kind, value});
}

// A secret: to the sink, never into the file.
void RBKeyedArchiver::putSecret(const QString &key, const QVariant &value)
{
    const Record &record = m_records.last();
    // The uuid is known only once the object has encoded its "UUID" field; a secret encoded before
    // that is filed under codingIdentifier(). decodeSecret() looks for the same two names in the
    // same order.
    const QString identifier = record.uuid.isEmpty() ? record.object->codingIdentifier() : record.uuid;
    // A secret without a place to go is logged and left out, but the archive as a whole still
    // succeeds.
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
        // An object has no text form, so the sink receives an empty string for this key.
        putSecret(key, QVariant());
        return;
    }
    put(key, Kind::Null, uidForObject(object, 0));
}

void RBKeyedArchiver::encodeValue(const QVariant &value, const QString &key)
{
    if (isSecret(key)) {
        putSecret(key, value);
        return;
    }
    if (key == kUUID && !m_records.isEmpty()) // names the object's secrets
        m_records.last().uuid = value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray
                                    ? value.toString()
                                    : QString();
    // Even a plain number gets its own "$objects" entry this way, while the typed encoders below
    // place theirs directly in the object's record. decodeValue() reads both forms.
    put(key, Kind::Null, uidForValue(value, 0));
}

void RBKeyedArchiver::encodeInt(qint32 value, const QString &key)
{
    encodeInteger(value, key);
}

void RBKeyedArchiver::encodeInteger(qint64 value, const QString &key)
{
    if (isSecret(key))
        putSecret(key, value);
    else
        put(key, Kind::Signed, quint64(value));
}

void RBKeyedArchiver::encodeBool(bool value, const QString &key)
{
    if (isSecret(key))
        putSecret(key, value);
    else
        put(key, Kind::Bool, value);
}

void RBKeyedArchiver::encodeDouble(double value, const QString &key)
{
    if (isSecret(key))
        putSecret(key, value);
    else
        put(key, Kind::Real, bitsOf(value));
}

// Lays the archive out in memory. The tables are emptied whatever the outcome, and empty data
// means failure with the reason in `error`.
QByteArray RBKeyedArchiver::writeArchive(quint64 rootUid, QString *error)
{
    RBPlistWriter writer;
    QByteArray data;
    if (writeArchive(rootUid, writer, nullptr, error))
        data = writer.finish(error);
    resetTables();
    return data;
}

// The property list, in the very order (and so with the very bytes) of
// RBPlist::writeBinary() over {"$archiver", "$objects", "$top", "$version"}
// with the entries as dictionaries, arrays of UIDs and scalars. `headEnd`
// (when given) learns where the references of "$objects" end.
bool RBKeyedArchiver::writeArchive(quint64 rootUid, RBPlistWriter &writer, quint64 *headEnd, QString *error)
{
    // Uids are held in 32-bit words, so a count close to that limit cannot be written.
    if (m_entryCount >= 0xFFFFFFF0u) {
        if (error)
            *error = QStringLiteral("too many objects for an archive");
        return false;
    }
    const QString topKeys[] = {QStringLiteral("$archiver"), QStringLiteral("$objects"), QStringLiteral("$top"),
                               QStringLiteral("$version")};
    const QString archiverName = QStringLiteral("NSKeyedArchiver");
    const QString rootKey = QStringLiteral("root");
    const QString classesKey = QStringLiteral("$classes");
    const QString classNameKey = QStringLiteral("$classname");

    // The strings of "$objects" are distinct, so each is written as new,
    // except one equal to a string written outside them (a key, a class
    // name, the archive's own): that one is looked up like those.
    std::vector<quint32> shared;
    auto share = [&](const QString &s) {
        const quint32 hash = quint32(qHash(s, 0));
        quint32 index1 = findString(m_strings, hash, s, nullptr);
        if (!index1 && m_oldStrings.size)
            index1 = findString(m_oldStrings, hash, s, nullptr);
        if (index1)
            shared.push_back(index1 - 1);
    };
    for (const QString &s : topKeys)
        share(s);
    for (const QString &s : {archiverName, rootKey, classesKey, classNameKey, kNull})
        share(s);
    for (const QString &key : std::as_const(m_keyTexts))
        share(key);
    for (const ClassRecord &c : m_classes)
        for (const QString &s : c.classes)
            share(s); // the name is first
    // Sorted for the binary search made for each string entry below.
    std::sort(shared.begin(), shared.end());
    // The hash tables are not needed past this point, so their memory goes back before the output
    // grows. No findString() call may follow.
    m_strings = StringSlots();
    m_oldStrings = StringSlots();

    qsizetype top = 0;
    // The dictionary has eight references: 0 to 3 are the keys, 4 to 7 the values in the same
    // order. "$top" and "$version" follow at the very end, because the order of the writer calls
    // decides the order in the file.
    writer.beginDictionary(4, &top);
    for (int i = 0; i < 4; ++i)
        writer.setRef(top, quint64(i), writer.addString(topKeys[i]));
    writer.setRef(top, 4, writer.addString(archiverName));
    qsizetype objects = 0;
    writer.setRef(top, 5, writer.beginArray(m_entryCount, &objects));
    // Each reference takes four bytes: with 1000 entries and the array's references at 200, the
    // head ends at 4200.
    if (headEnd)
        *headEnd = quint64(objects) + 4 * m_entryCount;

    constexpr quint32 kUnwritten = 0xFFFFFFFFu;
    std::vector<quint32> keyRefs(size_t(m_keyTexts.size()), kUnwritten);
    // Writes a key's text when it is first needed and reuses the reference after that.
    auto keyRef = [&](quint32 key) {
        quint32 &ref = keyRefs[key];
        if (ref == kUnwritten)
            ref = writer.addString(m_keyTexts.at(key));
        return ref;
    };
    // {"$class": UID, "NS.keys": [UIDs], "NS.objects": [UIDs]} of the
    // built-in classes (without "NS.keys" for an array).
    auto builtinRecord = [&](quint32 cls, const quint32 *uids, size_t n, bool withKeys) {
        // Serves arrays, dictionaries and the root list. For a dictionary `uids` holds n keys
        // followed by n values, hence the offset n for "NS.objects". The key references come first
        // and the values after, six in all, or four without "NS.keys".
        qsizetype refs = 0;
        const quint32 record = writer.beginDictionary(withKeys ? 3 : 2, &refs);
        quint32 fields[6];
        size_t count = 0;
        fields[count++] = keyRef(kClassKeyId);
        if (withKeys)
            fields[count++] = keyRef(kKeysKeyId);
        fields[count++] = keyRef(kObjectsKeyId);
        fields[count++] = writer.addUid(cls);
        if (withKeys)
            fields[count++] = writer.addUidArray(uids, n);
        fields[count++] = writer.addUidArray(withKeys ? uids + n : uids, n);
        writer.setRefs(refs, 0, fields, count);
        return record;
    };
    // The references of "$objects", set a batch at a time.
    std::vector<quint32> entryRefs;
    // The capacity doubles as the batch size, and clear() keeps it.
    entryRefs.reserve(4096);
    quint64 uid = 0;
    auto flushEntryRefs = [&] {
        // `uid` already counts the whole batch, so subtracting its size gives the first index:
        // 8192 entries done and 4096 pending start at 4096.
        writer.setRefs(objects, uid - entryRefs.size(), entryRefs.data(), entryRefs.size());
        entryRefs.clear();
        writer.checkpoint();
    };

    // Visits the entries in uid order. Each case has to advance `words` by exactly what newEntry()
    // was asked for, since nothing in the stream marks where an entry ends.
    m_words.forEachChunk([&](const quint32 *words, size_t used) {
        const quint32 *const end = words + used;
        while (words < end) {
            quint32 ref = 0;
            switch (Kind(words[0])) {
            case Kind::Null:
                ref = writer.addString(kNull);
                words += 1;
                break;
            case Kind::String: {
                const QString &s = m_stringTexts[words[1]];
                // words[1] is the string's index in m_stringTexts, the same number that share()
                // collected.
                const bool isShared = !shared.empty() && std::binary_search(shared.begin(), shared.end(), words[1]);
                ref = isShared ? writer.addString(s) : writer.addNewString(s);
                words += 2;
                break;
            }
            case Kind::Bool:
                ref = writer.addBool(words[1] != 0);
                words += 2;
                break;
            case Kind::Signed:
                ref = writer.addSigned(qint64(bitsAt(words + 1)));
                words += 3;
                break;
            case Kind::Unsigned:
                ref = writer.addUnsigned(bitsAt(words + 1));
                words += 3;
                break;
            case Kind::Real:
                ref = writer.addReal(realOf(bitsAt(words + 1)));
                words += 3;
                break;
            case Kind::Data:
                ref = writer.addData(m_data[words[1]]);
                words += 2;
                break;
            case Kind::Date: {
                qsizetype refs = 0;
                ref = writer.beginDictionary(2, &refs);
                // Elements of a braced list are evaluated from left to right, which fixes the
                // order of the objects written here: both keys, the class reference, then the
                // time.
                const quint32 fields[] = {keyRef(kClassKeyId), keyRef(kTimeKeyId), writer.addUid(words[1]),
                                          writer.addReal(realOf(bitsAt(words + 2)))};
                writer.setRefs(refs, 0, fields, 4);
                words += 4;
                break;
            }
            case Kind::Array:
                ref = builtinRecord(words[2], words + 3, words[1], false);
                words += 3 + size_t(words[1]);
                break;
            case Kind::Dictionary:
                ref = builtinRecord(words[2], words + 3, words[1], true);
                words += 3 + 2 * size_t(words[1]);
                break;
            case Kind::RootList:
                // This entry's references lie outside the word stream, so only its kind is stepped
                // over.
                ref = builtinRecord(quint32(m_rootListClass), m_rootListRefs.constData(),
                                    size_t(m_rootListRefs.size()), false);
                words += 1;
                break;
            case Kind::Object: {
                const QList<Field> &fields = m_objectRecords[words[1]];
                const quint64 n = quint64(fields.size());
                qsizetype refs = 0;
                ref = writer.beginDictionary(n, &refs);
                // All key references come before the values. uidForObject() already sorted the
                // fields and removed repeated keys.
                for (quint64 i = 0; i < n; ++i)
                    writer.setRef(refs, i, keyRef(fields.at(qsizetype(i)).key));
                for (quint64 i = 0; i < n; ++i) {
                    const Field &field = fields.at(qsizetype(i));
                    quint32 value = 0;
                    switch (field.kind) {
                    case Kind::Signed:
                        value = writer.addSigned(qint64(field.value));
                        break;
                    case Kind::Bool:
                        value = writer.addBool(field.value != 0);
                        break;
                    case Kind::Real:
                        value = writer.addReal(realOf(field.value));
                        break;
                    // Kind::Null marks a field that refers to another entry by uid.
                    default:
                        value = writer.addUid(field.value);
                        break;
                    }
                    writer.setRef(refs, n + i, value);
                }
                words += 2;
                break;
            }
            case Kind::Class: {
                const ClassRecord &c = m_classes[words[1]];
                qsizetype refs = 0;
                ref = writer.beginDictionary(2, &refs);
                writer.setRef(refs, 0, writer.addString(classesKey));
                writer.setRef(refs, 1, writer.addString(classNameKey));
                qsizetype names = 0;
                const quint64 count = quint64(c.classes.size());
                writer.setRef(refs, 2, writer.beginArray(count, &names));
                for (quint64 i = 0; i < count; ++i)
                    writer.setRef(names, i, writer.addString(c.classes.at(qsizetype(i))));
                writer.setRef(refs, 3, writer.addString(c.name));
                words += 2;
                break;
            }
            }
            // Pushed once for every entry, "$null" included, so the position in "$objects" equals
            // the uid the records refer to.
            entryRefs.push_back(ref);
            ++uid;
            if (entryRefs.size() == entryRefs.capacity())
                flushEntryRefs();
        }
    });
    // Sets the last, usually partial batch.
    flushEntryRefs();

    qsizetype rootRefs = 0;
    writer.setRef(top, 6, writer.beginDictionary(1, &rootRefs));
    writer.setRef(rootRefs, 0, writer.addString(rootKey));
    writer.setRef(rootRefs, 1, writer.addUid(rootUid));
    writer.setRef(top, 7, writer.addSigned(kArchiveVersion));
    return true;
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
    m_mappingSpoiled = false;
    m_shape.reset();
    m_lastKeyRefs.clear();
    m_fieldIds.clear();
    m_keyFieldIds.clear();
    m_fieldStack.clear();
    clearError();
}

void RBKeyedUnarchiver::discard()
{
    // Reverse order; an object already deleted with its QObject parent is skipped.
    QList<QPointer<QObject>> guards;
    // A null guard alone would be ambiguous: it stands both for a deleted QObject and for an
    // object that never was one.
    QList<bool> isQObject;
    for (RBCoding *object : std::as_const(m_created)) {
        QObject *q = dynamic_cast<QObject *>(object);
        guards.append(QPointer<QObject>(q));
        isQObject.append(q != nullptr);
    }
    // Objects are appended before their fields are read, so going backwards deletes nested objects
    // before those that hold them. The guards are all taken before the first deletion, because any
    // deletion may take children along.
    for (qsizetype i = m_created.size() - 1; i >= 0; --i) {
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
    {
        // Tries the mapped file first. On any failure, a malformed archive included, the file is
        // read into memory and decoded once more, and that second outcome is the one reported. The
        // inner scope ends the mapping before the second try.
        RBMappedFile mapped;
        if (mapped.open(path) && decodeMapped(mapped))
            return true;
    }
    QString why;
    const std::optional<QByteArray> data = RBAtomicFile::read(path, &why);
    if (!data) {
        reset();
        failWithError(why.isEmpty() ? QStringLiteral("Cannot read %1").arg(path) : why);
        return false;
    }
    return decodeData(*data);
}

bool RBKeyedUnarchiver::decodeData(const QByteArray &data)
{
    return decodeBytes(data, nullptr);
}

bool RBKeyedUnarchiver::decodeMapped(const RBMappedFile &file)
{
    return decodeBytes(file.bytes(), &file);
}

// Runs one decode from start to end: forget earlier results, open the bytes, walk from the root,
// release the working tables, then judge the outcome. On failure the objects made so far are
// deleted; on success they and m_root stay for the caller.
bool RBKeyedUnarchiver::decodeBytes(const QByteArray &data, const RBMappedFile *mapping)
{
    reset();
    // Only the binary form: the XML form keeps no UIDs (libplist reads
    // "CF$UID" as a dictionary), so it never held a keyed archive here.
    bool ok = m_view.open(data);
    if (!ok)
        failWithError(QStringLiteral("not a keyed archive: %1").arg(m_view.error()));
    ok = ok && decodeView();
    // What follows holds positions within the view or serves the walk alone. m_created and m_root
    // are kept.
    m_view.close();
    m_objects = {};
    m_slots = {};
    m_keyKinds = {};
    m_memo = {};
    m_classes = {};
    m_classIndex.clear();
    m_frames.clear();
    m_shape.reset();
    m_lastKeyRefs = {};
    m_fieldIds.clear();
    m_keyFieldIds.clear();
    m_fieldStack = {};
    if (mapping && mapping->isSpoiled()) {
        // Some of the bytes read were zeros standing in for pages the file
        // lost meanwhile: whatever came of them is not the file's.
        m_mappingSpoiled = true;
        // Errors met before may stem from the zeros, so they give way to the real cause.
        clearError();
        failWithError(QStringLiteral("the file shrank while it was read"));
        discard();
        return false;
    }
    // An error recorded while an object read its fields counts as failure even if the walk itself
    // got to the end.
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
    // A missing "$version" is accepted. If present it has to be 100000, as an integer or as a real
    // whose fraction is cut off.
    const bool versionOk = m_view.find(archive, u"$version") == RBPlistView::npos
                           || (version.kind == Kind::Integer && m_view.integer(version) == kArchiveVersion)
                           || (version.kind == Kind::Real && qint64(m_view.real(version)) == kArchiveVersion);
    if (archive.kind != Kind::Dictionary || !m_view.equals(archiver, u"NSKeyedArchiver") || !versionOk
        || m_objects.kind != Kind::Array || top.kind != Kind::Uid)
        return false;
    if (m_objects.count > quint64(std::numeric_limits<qint32>::max()))
        return false; // past what the slot table indexes
    // One slot per entry. Values from 0 up are indexes into m_memo, so the states Unseen, Seen and
    // InProgress have to be negative.
    m_slots.assign(size_t(m_objects.count), Unseen);
    // Records share their key strings, so each string is compared with the known names once and
    // then answered from here.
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

// Adds to the count of decoded nodes and fails once the budget is passed. About 30 lists, each
// naming the next one twice, would expand to some 2^30 nodes, while their budget is near 4,350.
bool RBKeyedUnarchiver::charge(quint64 nodes)
{
    m_nodes += nodes;
    if (m_nodes <= m_nodeBudget)
        return true;
    failWithError(QStringLiteral("archive expands beyond its size"));
    return false;
}

// The uid has to be below m_objects.count; both callers check that first.
RBPlistView::Object RBKeyedUnarchiver::entry(quint64 uid) const
{
    return m_view.object(m_view.element(m_objects, uid));
}

// What the key at `plistIndex` is, from the cache once met.
RBKeyedUnarchiver::KeyKind RBKeyedUnarchiver::keyKind(quint64 plistIndex)
{
    if (plistIndex >= m_keyKinds.size())
        return KeyNotString;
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
    // Collects the places of the well-known keys in one pass. Other keys are passed over here; for
    // objects, objectAt() goes through all of them again.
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
        default:
            break;
        }
    }
    return true;
}

// The class a record names under "$class"; null when it names none.
const RBKeyedUnarchiver::ClassInfo *RBKeyedUnarchiver::classOf(quint64 classRef)
{
    // The pointer returned leads into m_classes and is void once another class is added, which
    // decoding an element can do.
    quint64 uid = 0;
    if (!uidOf(classRef, uid) || uid >= m_objects.count)
        return nullptr;
    qsizetype index = -1;
    // The two classes met last are tried before the hash is searched.
    for (qsizetype recent : m_recentClasses)
        if (recent >= 0 && m_classes[size_t(recent)].uid == uid)
            index = recent;
    if (index < 0) {
        const auto known = m_classIndex.constFind(uid);
        if (known != m_classIndex.cend()) {
            index = *known;
        } else {
            // A class entry without a usable name is stored too, with an empty name, so it is
            // examined only once and answers null from then on.
            ClassInfo info;
            info.uid = uid;
            const RBPlistView::Object classRecord = entry(uid);
            const RBPlistView::Object name = m_view.object(m_view.find(classRecord, kClassName));
            if (classRecord.kind == RBPlistView::Kind::Dictionary && name.kind == RBPlistView::Kind::String)
                info.name = m_view.string(name);
            const QString &cls = info.name;
            // Mutable and immutable variants decode to the same Qt type. Every other name keeps
            // the kind Object, and a null factory then becomes an error only when objectAt() needs
            // an instance.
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
    // The slot goes from Unseen to Seen on the first decode and to an index into m_memo on the
    // second; the third use is then a copy. Values met once are thus not held twice.
    if (slot == Seen) {
        m_slots[size_t(uid)] = qint32(m_memo.size());
        m_memo.push_back(decoded);
    } else {
        m_slots[size_t(uid)] = Seen;
    }
}

// Decodes one entry for every caller. The order of the tests matters: nil and remembered values
// are answered before the entry itself is looked at, and a container found in progress is a cycle.
bool RBKeyedUnarchiver::decodeAt(quint64 uid, Decoded &out)
{
    using Kind = RBPlistView::Kind;
    if (hasFailed())
        return false;
    if (uid >= m_objects.count) {
        failWithError(QStringLiteral("reference %1 out of range").arg(uid));
        return false;
    }
    // `nodes` is the expanded size of the value, which containers add up for their own.
    out.nodes = 1;
    if (uid == 0) {
        out.value = QVariant();
        return charge(1); // "$null": nil
    }
    const qint32 slot = m_slots[size_t(uid)];
    if (slot >= 0) {
        const Decoded &memo = m_memo[size_t(slot)];
        out = memo;
        // A copy is charged at its full size, as whoever walks the result visits each copy.
        return charge(memo.nodes);
    }
    // Only built-in containers can end up here. Objects enter the memo before their fields are
    // read, so they may refer back to themselves.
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
    // Scalars are decoded anew each time and leave their slot alone.
    case Kind::Bool:
    case Kind::Integer:
    case Kind::Real:
    case Kind::Data:
    case Kind::Date:
        out.value = m_view.scalar(e);
        return charge(1);
    case Kind::Dictionary:
        return decodeRecord(uid, e, slot, out);
    // A bare array or reference in "$objects" is refused; containers have to come as records with
    // a class.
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
    // Objects take their own path, which checks the depth itself and sets the slot to the memo at
    // once.
    if (cls->builtin == Builtin::Object) {
        RBCoding *object = objectAt(uid, record, *cls);
        if (!object)
            return false;
        out.value = QVariant::fromValue(object);
        return charge(1);
    }

    if (m_depth >= kMaxArchiveDepth) {
        failWithError(QStringLiteral("archive nested deeper than %1").arg(kMaxArchiveDepth));
        return false;
    }
    if (!charge(1))
        return false;
    // Marks the entry for as long as its elements are read. `slot` still holds the earlier state,
    // which remember() needs to tell a first decode from a second.
    m_slots[size_t(uid)] = InProgress;
    DepthGuard guard(m_depth);
    bool ok = false;
    // The elements may add classes: m_classes can move, cls must not be used after.
    const size_t classIndex = size_t(cls - m_classes.data());
    switch (cls->builtin) {
    case Builtin::Array:
        ok = decodeArray(keys, out);
        break;
    case Builtin::Dictionary:
        ok = decodeDictionary(keys, out);
        break;
    case Builtin::Date: {
        const RBPlistView::Object time = m_view.object(keys.time);
        // Accepts a real, or an integer that fits a qint64. Anything else becomes NaN, which the
        // finiteness test below turns into a malformed date.
        const double secs = time.kind == Kind::Real                                ? m_view.real(time)
                            : time.kind == Kind::Integer && m_view.scalar(time).typeId() == QMetaType::LongLong
                                ? double(m_view.integer(time))
                                : std::nan("");
        // Below 1e12 seconds the product with 1000 stays far inside a qint64. 1.5 gives 1500 ms
        // after the start of 2001, the inverse of what uidForValue() stores.
        ok = std::isfinite(secs) && std::fabs(secs) < 1e12;
        if (ok)
            out.value = QDateTime::fromMSecsSinceEpoch(kEpoch2001Ms + qint64(std::llround(secs * 1000.0)), Qt::UTC);
        break;
    }
    case Builtin::String:
    case Builtin::Data: {
        // Mutable strings and data keep their contents under "NS.string" / "NS.data".
        const bool isString = cls->builtin == Builtin::String;
        // A plain string in "$objects" is handled in decodeAt(); this is for strings and data
        // wrapped in a record with a class.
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
        failWithError(QStringLiteral("entry %1 is a malformed %2").arg(uid).arg(m_classes[classIndex].name));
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
    // The list itself counts as one node, so a list of two strings comes to three.
    quint64 nodes = 1;
    for (quint64 i = 0; i < refs.count; ++i) {
        quint64 uid = 0;
        if (!uidOf(m_view.element(refs, i), uid) || !decodeAt(uid, element))
            return false;
        nodes += element.nodes;
        list.append(std::move(element.value));
    }
    out.value = QVariant(std::move(list));
    out.nodes = nodes;
    return true;
}

bool RBKeyedUnarchiver::decodeDictionary(const RecordKeys &record, Decoded &out)
{
    // Takes one of three ways. If the key list equals that of m_shape, decodeShaped() fills a
    // ready-made map. Otherwise the map is built entry by entry, and if the key list repeats the
    // one noted last, a shape is made for later dictionaries. Lists longer than kShapeKeys are
    // built plainly each time.
    RBPlistView::Object keys, values;
    if (!uidRefs(record.keys, keys) || !uidRefs(record.objects, values) || keys.count != values.count)
        return false;
    const quint64 count = keys.count;
    const bool small = count > 0 && count <= kShapeKeys;
    // The raw references are compared, not the texts: equal bytes name the same keys in the same
    // order. Five keys with two-byte references come to ten bytes.
    const size_t refBytes = small ? size_t(count) * size_t(m_view.refSize()) : 0;
    auto sameRefs = [&](const std::vector<uchar> &refs) {
        return refs.size() == refBytes && std::memcmp(keys.bytes, refs.data(), refBytes) == 0;
    };
    if (small && m_shape && sameRefs(m_shape->keyRefs)) {
        const std::shared_ptr<const DictionaryShape> shape = m_shape; // a value may make another
        return decodeShaped(*shape, values, out);
    }
    // Decided before the values are read, because a nested dictionary may change m_lastKeyRefs.
    const bool makeShape = small && sameRefs(m_lastKeyRefs);
    // Built as the std::map under QVariantMap: keys (shared strings from the
    // memo) and values move in; keys come sorted from this archiver, so the
    // end is the place.
    std::map<QString, QVariant> map;
    QString key;
    QVarLengthArray<QString, 8> keyTexts; // for the shape
    Decoded element;
    quint64 nodes = 1;
    for (quint64 i = 0; i < count; ++i) {
        quint64 keyUid = 0, valueUid = 0;
        // Left to right: both references are checked before the key is decoded, and the key before
        // its value.
        if (!uidOf(m_view.element(keys, i), keyUid) || !uidOf(m_view.element(values, i), valueUid)
            || !decodeKey(keyUid, key, nodes) || !decodeAt(valueUid, element))
            return false;
        nodes += element.nodes;
        if (makeShape)
            keyTexts.append(key);
        // The hint makes insertion at the end cheap for sorted keys, while unsorted ones still
        // land in the right place. For a repeated key the later value wins.
        map.insert_or_assign(map.end(), std::move(key), std::move(element.value));
    }
    if (makeShape) {
        auto shape = std::make_shared<DictionaryShape>();
        shape->keyRefs.assign(keys.bytes, keys.bytes + refBytes);
        shape->count = count;
        std::map<QString, QVariant> prototype;
        for (const auto &[text, value] : map) {
            // A key listed twice keeps its last value.
            quint32 last = 0;
            for (quint32 i = 0; i < quint32(count); ++i)
                if (keyTexts[i] == text)
                    last = i;
            // For each key in map order, the position of its value in the record. Keys listed as
            // b, a give {1, 0}; a key listed twice gives one item, the later position.
            shape->valueOf.push_back(last);
            prototype.emplace_hint(prototype.end(), text, QVariant());
        }
        // True only if no key repeats and the list was already sorted, so that values can go
        // straight into the map in turn.
        shape->inOrder = shape->valueOf.size() == count;
        for (quint32 j = 0; j < shape->valueOf.size(); ++j)
            shape->inOrder = shape->inOrder && shape->valueOf[j] == j;
        shape->prototype = QVariantMap(std::move(prototype));
        m_shape = std::move(shape);
    } else if (small) {
        // Noted after the values, so the list of this dictionary replaces those of the ones nested
        // in it.
        m_lastKeyRefs.assign(keys.bytes, keys.bytes + refBytes);
    }
    out.value = QVariant(QVariantMap(std::move(map)));
    out.nodes = nodes;
    return true;
}

bool RBKeyedUnarchiver::decodeShaped(const DictionaryShape &shape, const RBPlistView::Object &values, Decoded &out)
{
    const quint64 count = shape.count;
    // Each key costs what a shared key string costs read on its own.
    if (!charge(count))
        return false;
    // One for the map and one for each key, the same sum the plain way reaches through
    // decodeKey(), so the budget does not depend on the path taken.
    quint64 nodes = 1 + count;
    Decoded element;
    if (shape.inOrder) {
        // Straight into the copy's entries.
        QVariantMap map = shape.prototype;
        auto it = map.begin(); // copies the keys' tree
        for (quint64 i = 0; i < count; ++i, ++it) {
            quint64 valueUid = 0;
            if (!uidOf(m_view.element(values, i), valueUid) || !decodeAt(valueUid, element))
                return false;
            nodes += element.nodes;
            // The swap leaves `element` with the prototype's empty value, ready for the next
            // round.
            it.value().swap(element.value);
        }
        out.value = QVariant(std::move(map));
        out.nodes = nodes;
        return true;
    }
    // The values are decoded in record order and placed afterwards. The overridden value of a
    // repeated key is decoded as well, so a damaged one still fails the dictionary.
    QVarLengthArray<QVariant, 8> decoded(static_cast<qsizetype>(count));
    for (quint64 i = 0; i < count; ++i) {
        quint64 valueUid = 0;
        if (!uidOf(m_view.element(values, i), valueUid) || !decodeAt(valueUid, element))
            return false;
        nodes += element.nodes;
        decoded[qsizetype(i)] = std::move(element.value);
    }
    QVariantMap map = shape.prototype;
    auto slot = shape.valueOf.cbegin();
    for (auto it = map.begin(); it != map.end(); ++it, ++slot) // the first begin() copies the keys' tree
        it.value() = std::move(decoded[qsizetype(*slot)]);
    out.value = QVariant(std::move(map));
    out.nodes = nodes;
    return true;
}

// A dictionary key, which must be a string; one met before is shared from
// the memo.
bool RBKeyedUnarchiver::decodeKey(quint64 uid, QString &key, quint64 &nodes)
{
    // A uid out of range is passed on as Unseen, and decodeAt() then reports it.
    const qint32 slot = uid < m_objects.count ? m_slots[size_t(uid)] : Unseen;
    if (slot >= 0 && m_memo[size_t(slot)].value.typeId() == QMetaType::QString) {
        key = *static_cast<const QString *>(m_memo[size_t(slot)].value.constData());
        nodes += 1;
        return charge(1);
    }
    Decoded decoded;
    // A key that is no string records no error of its own; decodeRecord() then calls the
    // dictionary malformed.
    if (!decodeAt(uid, decoded) || decoded.value.typeId() != QMetaType::QString)
        return false;
    key = std::move(*static_cast<QString *>(decoded.value.data()));
    nodes += decoded.nodes;
    return true;
}

// Makes an object through its class factory and lets it read its fields. While initWithCoder()
// runs, the decode methods answer from the frame pushed here, and nested objects push theirs on
// top.
RBCoding *RBKeyedUnarchiver::objectAt(quint64 uid, const RBPlistView::Object &record, const ClassInfo &cls)
{
    if (!cls.factory) {
        failWithError(QStringLiteral("unknown class %1").arg(cls.name));
        return nullptr;
    }
    if (m_depth >= kMaxArchiveDepth) {
        failWithError(QStringLiteral("archive nested deeper than %1").arg(kMaxArchiveDepth));
        return nullptr;
    }
    RBCoding *object = cls.factory();
    if (!object) {
        failWithError(QStringLiteral("class %1 made no object").arg(cls.name));
        return nullptr;
    }
    // Registered before its fields are read, so references back to it resolve.
    m_created.append(object);
    m_slots[size_t(uid)] = qint32(m_memo.size());
    m_memo.push_back(Decoded{QVariant::fromValue(object), 1});
    // All open objects share m_fieldStack, and each frame notes where its fields begin. An outer
    // object with four fields holds places 0 to 3, so one nested in it starts at 4 and is cut off
    // again when done.
    const size_t fields = m_fieldStack.size();
    for (quint64 i = 0; i < record.count; ++i)
        m_fieldStack.push_back(FieldRef{keyFieldId(m_view.key(record, i)), m_view.value(record, i)});
    m_frames.append(Frame{record, object, fields});
    {
        DepthGuard guard(m_depth);
        object->initWithCoder(*this);
    }
    m_frames.removeLast();
    m_fieldStack.resize(fields);
    // After a failure the object stays in m_created, where discard() finds it.
    return hasFailed() ? nullptr : object;
}

// The property-list object under `key` in the record being read, or npos.
quint64 RBKeyedUnarchiver::fieldRef(const QString &key) const
{
    if (m_frames.isEmpty())
        return RBPlistView::npos;
    const quint32 wanted = fieldId(escapedKey(key));
    // Searches backwards and stays within the present object. With fields from 4 to 6 the loop
    // starts at 7 and tests 6, 5 and 4; comparing before decrementing keeps the unsigned index
    // from wrapping.
    for (size_t i = m_fieldStack.size(), begin = m_frames.last().fields; i-- > begin;)
        if (m_fieldStack[i].id == wanted) // a key written twice keeps its last value
            return m_fieldStack[i].value;
    return RBPlistView::npos;
}

quint32 RBKeyedUnarchiver::keyFieldId(quint64 keyIndex)
{
    // Cached by position in the property list. Two strings with equal text at different positions
    // still get one id, since fieldId() goes by the text.
    auto known = m_keyFieldIds.constFind(keyIndex);
    if (known == m_keyFieldIds.cend()) {
        const RBPlistView::Object text = m_view.object(keyIndex);
        known = m_keyFieldIds.insert(keyIndex, text.kind == RBPlistView::Kind::String ? fieldId(m_view.string(text)) : 0);
    }
    return *known;
}

// The id of a field's text (from 1; 0 stands for a key that is no string).
quint32 RBKeyedUnarchiver::fieldId(const QString &text) const
{
    // Asking for a key that no record has also gives out an id; that is harmless, as no field
    // carries it.
    auto it = m_fieldIds.constFind(text);
    if (it == m_fieldIds.cend())
        it = m_fieldIds.insert(text, quint32(m_fieldIds.size() + 1));
    return *it;
}

bool RBKeyedUnarchiver::containsValue(const QString &key) const
{
    // True for a field archived as nil too, which decodeValue() alone cannot tell from a missing
    // one.
    return fieldRef(key) != RBPlistView::npos;
}

QVariant RBKeyedUnarchiver::decodeValue(const QString &key)
{
    // A missing field gives an invalid value without an error. A reference leads to decodeAt(),
    // and whatever else stands in the record is converted in place.
    const quint64 ref = fieldRef(key);
    if (ref == RBPlistView::npos)
        return {};
    quint64 uid = 0;
    if (!uidOf(ref, uid)) {
        // A number stored in the record itself (or any other inline value).
        QVariant v = m_view.toVariant(ref);
        if (!v.isValid()) {
            failWithError(m_view.error());
            return v;
        }
        // Containers are archived as records, so a reference inside a value
        // stored in place means a damaged archive; handed out raw it would
        // reach the model and make it unsaveable.
        if ((v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QVariantMap)
            && !refuseInlineReferences(v, fieldOwner() + key))
            return {};
        return v;
    }
    // decodeAt() makes the same test, but only here can the message name the class and the field.
    if (uid >= m_objects.count) {
        failWithError(QStringLiteral("%1%2: reference %3 past the object table").arg(fieldOwner(), key).arg(uid));
        return {};
    }
    Decoded d;
    return decodeAt(uid, d) ? std::move(d.value) : QVariant();
}

QString RBKeyedUnarchiver::fieldOwner() const
{
    return m_frames.isEmpty() || !m_frames.last().object ? QString() : m_frames.last().object->className() + u'.';
}

// Searches lists and maps recursively and builds the path for the message on the way, such as
// "Foo.bar[2].key".
bool RBKeyedUnarchiver::refuseInlineReferences(const QVariant &value, const QString &path)
{
    const int type = value.typeId();
    if (type == qMetaTypeId<RBUid>()) {
        failWithError(QStringLiteral("%1: a reference inside a value stored in place").arg(path));
        return false;
    }
    if (type == QMetaType::QVariantList) {
        const QVariantList list = value.toList();
        for (qsizetype i = 0; i < list.size(); ++i)
            if (!refuseInlineReferences(list.at(i), QStringLiteral("%1[%2]").arg(path).arg(i)))
                return false;
    } else if (type == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!refuseInlineReferences(it.value(), path + u'.' + it.key()))
                return false;
    }
    return true;
}

RBCoding *RBKeyedUnarchiver::decodeObject(const QString &key)
{
    const QVariant v = decodeValue(key);
    // Nil, a missing field and a value of another type all give null; a type mismatch records no
    // error.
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
        // Converting a double beyond the range of qint64 is undefined in C++, so large values are
        // held at the limits: 1e19 gives the largest qint64. The bound 9.2e18 lies just under
        // 2^63. Smaller values lose their fraction, 2.9 becoming 2.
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
    // Values outside 32 bits stop at the nearest limit and do not wrap: 3000000000 gives
    // 2147483647.
    return qint32(std::clamp<qint64>(decodeInteger(key), std::numeric_limits<qint32>::min(),
                                     std::numeric_limits<qint32>::max()));
}

bool RBKeyedUnarchiver::decodeBool(const QString &key)
{
    const QVariant v = decodeValue(key);
    // Tested as a double because decodeInteger() would cut 0.5 to 0 and answer false.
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
    // Texts are not parsed as numbers; they give 0 like every other type.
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
    // Has to name the secret as putSecret() did: first the "UUID" field, then codingIdentifier().
    // The object is usually still inside initWithCoder() at this moment, so its identifier can
    // rest only on what it has read so far.
    QString identifier = decodeValue(kUUID).toString();
    if (identifier.isEmpty())
        identifier = m_frames.last().object->codingIdentifier();
    if (identifier.isEmpty())
        return {};
    // A secret the sink does not have gives an empty string and no error.
    return m_secrets->secret(identifier, key).value_or(QString());
}
