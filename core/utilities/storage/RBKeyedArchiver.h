#pragma once
// Keyed archives in the platform's layout: a binary property list
// {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": UID},
// "$objects": ["$null", ...]}. Each archived object is a record of its keys
// plus "$class", a UID of a class record {"$classname", "$classes"}; strings,
// numbers and data sit in "$objects" as they are; arrays, dictionaries and
// dates are records with "NS.objects", "NS.keys" and "NS.time". An object
// reached twice is stored once; cycles are allowed.

#include "core/utilities/storage/RBCoder.h"

#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/RBPlistView.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QVector>

#include <memory>
#include <utility>
#include <vector>

class RBKeyedArchiver final : public RBCoder
{
public:
    explicit RBKeyedArchiver(RBSecretSink *secrets = nullptr);

    // The archive of `root` (any value encodeValue takes: typically a list of
    // objects, or one object as QVariant::fromValue<RBCoding *>). Empty on
    // failure, with `error` set.
    static QByteArray archivedData(const QVariant &root, RBSecretSink *secrets = nullptr,
                                   QString *error = nullptr);
    // The same, written atomically with mode 0600 (RBAtomicFile).
    static bool archiveToFile(const QVariant &root, const QString &path, RBSecretSink *secrets = nullptr,
                              QString *error = nullptr);

    // Builds the archive of `root`; empty when an encoding step failed.
    QByteArray encodeRoot(const QVariant &root);

    // The archive of a root list built in steps, for a caller that lets its
    // event loop run between them: beginRootList(), encodeRootElement() per
    // element (the element and everything it reaches), then finishRootList().
    // The result equals encodeRoot() of the list of the elements given.
    // Objects may be deleted between steps: a QObject archived in an earlier
    // step is recognised by a guard, never by its address alone, so a new
    // object at a freed address is archived as itself.
    void beginRootList();
    void encodeRootElement(const QVariant &element);
    // Completes the archive; false when an encoding step failed (error()
    // says why).
    bool finishRootList();
    // The finished archive's bytes (empty on failure, with `error`). The
    // archiver holds no model object any more: this may run on another
    // thread, the archiver used by nothing else meanwhile.
    QByteArray takeFinishedData(QString *error = nullptr);
    // The same written to `path` as archiveToFile() writes it, streamed: no
    // copy of the whole file is made in memory.
    bool writeFinishedFile(const QString &path, QString *error = nullptr);

    bool isEncoding() const override { return true; }
    void encodeObject(const RBCoding *object, const QString &key) override;
    void encodeValue(const QVariant &value, const QString &key) override;
    void encodeInt(qint32 value, const QString &key) override;
    void encodeInteger(qint64 value, const QString &key) override;
    void encodeBool(bool value, const QString &key) override;
    void encodeDouble(double value, const QString &key) override;

private:
    // "$objects" is kept as a few 32-bit words per entry, in uid order, in
    // chunks that never move (a container's words are reserved when its uid
    // is taken and filled when its elements are done). Strings, data, object
    // records and class records sit in side tables. The property list is
    // written from these in one pass, so no value tree is built.
    enum class Kind : quint32 { Null, String, Bool, Signed, Unsigned, Real, Data, Date, Array, Dictionary, Object, Class, RootList };
    class Words
    {
    public:
        quint32 *reserve(size_t count);
        void clear();
        template<class F>
        void forEachChunk(F f) const
        {
            for (const Chunk &chunk : m_chunks)
                f(chunk.words.get(), chunk.used);
        }

    private:
        static constexpr size_t kChunk = size_t(1) << 20;
        struct Chunk
        {
            std::unique_ptr<quint32[]> words;
            size_t size = 0, used = 0;
        };
        std::vector<Chunk> m_chunks;
    };
    // A table that grows in fixed chunks: nothing is moved or copied.
    template<class T>
    class Chunked
    {
    public:
        quint32 push(T value)
        {
            if (m_size % kChunk == 0)
                m_chunks.push_back(std::make_unique<T[]>(kChunk));
            m_chunks.back()[m_size % kChunk] = std::move(value);
            return quint32(m_size++);
        }
        T &operator[](size_t i) { return m_chunks[i / kChunk][i % kChunk]; }
        const T &operator[](size_t i) const { return m_chunks[i / kChunk][i % kChunk]; }
        size_t size() const { return m_size; }
        void clear()
        {
            m_chunks.clear();
            m_size = 0;
        }

    private:
        static constexpr size_t kChunk = 16384;
        std::vector<std::unique_ptr<T[]>> m_chunks;
        size_t m_size = 0;
    };
    struct StringSlot
    {
        quint32 hash;
        quint32 index1; // index into m_stringTexts + 1; 0: free
    };
    // Mapped anonymous memory: zero pages come as they are first touched,
    // so a fresh big table costs nothing up front.
    class StringSlots
    {
    public:
        StringSlots() = default;
        explicit StringSlots(size_t size);
        StringSlots(StringSlots &&other) noexcept { swap(other); }
        StringSlots &operator=(StringSlots &&other) noexcept
        {
            StringSlots(std::move(other)).swap(*this);
            return *this;
        }
        ~StringSlots();
        void swap(StringSlots &other) noexcept
        {
            std::swap(entries, other.entries);
            std::swap(size, other.size);
        }
        StringSlot *entries = nullptr;
        size_t size = 0;
    };
    // A field of an object's record: the value is a uid, an integer, a bool
    // or a double's bits.
    struct Field
    {
        quint32 key;
        Kind kind;
        quint64 value;
    };
    struct Record
    {
        QList<Field> fields; // in the order encoded
        const RBCoding *object = nullptr;
        QStringList secretKeys;
        QString uuid;
    };
    struct ClassRecord
    {
        QString name;
        QStringList classes;
    };

    quint32 findString(const StringSlots &table, quint32 hash, const QString &s, size_t *freeSlot) const;
    void migrateStrings(size_t count);
    quint32 *newEntry(Kind kind, size_t words, quint64 &uid);
    quint64 uidForValue(const QVariant &value, int depth);
    quint64 uidForString(const QString &s);
    quint64 uidForObject(const RBCoding *object, int depth);
    quint64 uidForClass(const QString &name, const QStringList &hierarchy);
    quint64 uidForObjectClass(const RBCoding *object);
    quint64 uidForBuiltinClass(quint64 &cached, const QString &name);
    quint32 keyId(const QString &key);
    void resetTables();
    QByteArray writeArchive(quint64 rootUid, QString *error);
    bool writeArchive(quint64 rootUid, RBPlistWriter &writer, quint64 *headEnd, QString *error);
    bool writeArchiveToFile(quint64 rootUid, const QString &path, QString *error);
    bool isSecret(const QString &key) const;
    void put(const QString &key, Kind kind, quint64 value);
    void putSecret(const QString &key, const QVariant &value);

    RBSecretSink *m_secrets;
    Words m_words;
    quint64 m_entryCount = 0;
    struct ObjectUid
    {
        quint64 uid = 0;
        QPointer<QObject> guard; // set for QObjects: a deleted one no longer matches
        bool guarded = false;
    };

    QHash<const RBCoding *, ObjectUid> m_objectUids;
    // The distinct strings of "$objects" (each entry holds its index here),
    // found by hash. A full table moves to one twice its size a few entries
    // per lookup, never all at once (an archive can hold millions of strings).
    Chunked<QString> m_stringTexts;
    Chunked<quint32> m_stringUids;
    struct SeenString
    {
        const QChar *data = nullptr;
        qsizetype size = 0;
        quint32 index1 = 0; // into m_stringTexts + 1
    };
    static constexpr size_t kSeenStrings = 4096; // a power of two
    std::vector<SeenString> m_seenStrings;
    StringSlots m_strings;
    StringSlots m_oldStrings; // being moved into m_strings
    size_t m_migrated = 0;
    Chunked<QByteArray> m_data;
    std::vector<QList<Field>> m_objectRecords; // sorted by key, a key once
    std::vector<ClassRecord> m_classes;
    QList<QString> m_keyTexts; // record keys by id
    QHash<QString, quint32> m_keyIds;
    QHash<QString, quint64> m_classUids;
    quint64 m_arrayClass = 0, m_dictionaryClass = 0, m_dateClass = 0;
    QVector<Record> m_records; // the objects being encoded, innermost last
    int m_depth = 0;
    quint64 m_rootListUid = 0;
    quint64 m_rootListClass = 0;
    QList<quint32> m_rootListRefs;
};

// Reads "$objects" entries straight from the binary property list's bytes
// (RBPlistView), each when first reached, into its final form; no tree of
// the whole file is built. Entries never reached are not looked at.
class RBMappedFile;

class RBKeyedUnarchiver final : public RBCoder
{
public:
    explicit RBKeyedUnarchiver(RBSecretSink *secrets = nullptr);
    // After a successful decode the caller owns every decoded object
    // (decodedObjects()); a failed decode deletes what it made.
    ~RBKeyedUnarchiver() override = default;

    // Reads an archive (the binary form); false (error() says why) when it
    // is no keyed archive or any object it reaches cannot be decoded. The
    // objects made so far are then deleted.
    bool decodeData(const QByteArray &data);
    // The same from a mapped file's bytes, read where they lie (what is
    // decoded owns its data). False also when the file shrank while it was
    // read (the mapping is spoiled, mappingSpoiled()): nothing decoded is
    // kept, and the file is to be read plainly before it is called corrupt.
    bool decodeMapped(const RBMappedFile &file);
    bool mappingSpoiled() const { return m_mappingSpoiled; }
    // The same from a file: mapped, or read into memory when it cannot be
    // mapped or the mapped read fails (the plain read decides). A file that
    // is there but cannot be decoded is left for the caller to move aside.
    bool decodeFile(const QString &path);

    QVariant root() const { return m_root; }
    template<class T>
    QList<T *> rootObjectsOfClass() const
    {
        QList<T *> out;
        const QVariantList list = m_root.typeId() == QMetaType::QVariantList ? m_root.toList()
                                                                             : QVariantList{m_root};
        for (const QVariant &v : list)
            if (T *typed = v.canConvert<RBCoding *>() ? dynamic_cast<T *>(v.value<RBCoding *>()) : nullptr)
                out.append(typed);
        return out;
    }
    // Every object the archive made, in the order they were made. The caller
    // owns them after a successful decode (also those a class read and then
    // dropped).
    QList<RBCoding *> decodedObjects() const { return m_created; }
    // Deletes what a successful decode made (children with their parents),
    // for a caller that refuses the result.
    void discardDecoded() { discard(); }

    bool isEncoding() const override { return false; }
    bool containsValue(const QString &key) const override;
    RBCoding *decodeObject(const QString &key) override;
    QVariant decodeValue(const QString &key) override;
    qint32 decodeInt(const QString &key) override;
    qint64 decodeInteger(const QString &key) override;
    bool decodeBool(const QString &key) override;
    double decodeDouble(const QString &key) override;
    QString decodeSecret(const QString &key) override;

private:
    // What a class record stands for: one of the value records decoded in
    // place, or a registered class (factory, null when unknown).
    enum class Builtin : quint8 { Object, Array, Dictionary, Date, String, Data };
    struct ClassInfo
    {
        quint64 uid = 0;
        QString name; // empty: no usable class record
        Builtin builtin = Builtin::Object;
        RBCodingRegistry::Factory factory = nullptr;
    };
    // The values of a record's own keys ("$class", "NS.objects", ...), or
    // npos; found in one pass over its keys.
    struct RecordKeys
    {
        quint64 cls = RBPlistView::npos, objects = RBPlistView::npos, keys = RBPlistView::npos,
                time = RBPlistView::npos, string = RBPlistView::npos, data = RBPlistView::npos;
    };
    enum KeyKind : quint8 { KeyUnknown, KeyOther, KeyNotString, KeyClass, KeyObjects, KeyKeys, KeyTime, KeyString, KeyData };
    struct Frame
    {
        RBPlistView::Object record;
        RBCoding *object = nullptr;
        size_t fields = 0; // where its fields start in m_fieldStack
    };
    // A field of the record being read: its key's id, its value's reference.
    struct FieldRef
    {
        quint32 id;
        quint64 value;
    };
    struct Decoded
    {
        QVariant value;
        quint64 nodes = 1;
    };
    // Per archive entry: not met yet, a container being decoded, a string or
    // container decoded once (most are: it is kept only when met a second
    // time), or the index of what it decoded to in m_memo.
    enum Slot : qint32 { Unseen = -1, InProgress = -2, Seen = -3 };

    bool decodeBytes(const QByteArray &data, const RBMappedFile *mapping);
    bool decodeView();
    bool decodeAt(quint64 uid, Decoded &out);
    bool decodeRecord(quint64 uid, const RBPlistView::Object &record, qint32 slot, Decoded &out);
    bool decodeArray(const RecordKeys &record, Decoded &out);
    bool decodeDictionary(const RecordKeys &record, Decoded &out);
    // Dictionaries that repeat their keys (every history line has the same
    // ones; archives store each uid once, so the references to the keys'
    // uids are the same bytes): once two in a row list the very same, their map
    // with null values becomes a shape that later ones with those references
    // copy and fill, instead of looking up and inserting key by key.
    struct DictionaryShape
    {
        std::vector<uchar> keyRefs;    // the references to the keys' uids, as they lie in the data
        quint64 count = 0;             // keys listed
        std::vector<quint32> valueOf;  // per map entry, in key order: the index of its value
        bool inOrder = false;          // valueOf is 0, 1, 2, ... (keys listed sorted, each once)
        QVariantMap prototype;         // the keys, null values
    };
    static constexpr quint64 kShapeKeys = 32; // at most, for a shape
    bool decodeShaped(const DictionaryShape &shape, const RBPlistView::Object &values, Decoded &out);
    bool decodeKey(quint64 uid, QString &key, quint64 &nodes);
    bool scanRecord(const RBPlistView::Object &record, RecordKeys &keys);
    KeyKind keyKind(quint64 plistIndex);
    bool uidRefs(quint64 plistIndex, RBPlistView::Object &refs) const;
    bool uidOf(quint64 plistIndex, quint64 &uid) const { return m_view.uidAt(plistIndex, uid); }
    // False (the error names the path) when a value stored in place holds
    // a reference anywhere.
    bool refuseInlineReferences(const QVariant &value, const QString &path);
    // "<class of the record being read>." for error paths.
    QString fieldOwner() const;
    void remember(quint64 uid, qint32 slot, const Decoded &decoded);
    RBPlistView::Object entry(quint64 uid) const;
    const ClassInfo *classOf(quint64 classRef);
    RBCoding *objectAt(quint64 uid, const RBPlistView::Object &record, const ClassInfo &cls);
    quint64 fieldRef(const QString &key) const;
    quint32 fieldId(const QString &text) const;
    quint32 keyFieldId(quint64 keyIndex);
    bool charge(quint64 nodes);
    void reset();
    void discard();

    RBSecretSink *m_secrets;
    RBPlistView m_view;
    RBPlistView::Object m_objects; // "$objects": archive uid -> property-list object
    std::vector<qint32> m_slots;
    std::vector<quint8> m_keyKinds; // KeyKind per property-list object, learnt as keys are met
    std::vector<Decoded> m_memo; // decoded objects, and strings and containers met twice
    std::vector<ClassInfo> m_classes;
    QHash<quint64, qsizetype> m_classIndex; // by the class record's uid
    qsizetype m_recentClasses[2] = {-1, -1}; // value records mostly alternate between two classes
    QList<RBCoding *> m_created;
    QVector<Frame> m_frames;
    QVariant m_root;
    quint64 m_nodes = 0;
    quint64 m_nodeBudget = 0;
    int m_depth = 0;
    bool m_mappingSpoiled = false;
    std::shared_ptr<const DictionaryShape> m_shape;
    // Field look-ups: each key text met gets an id, each key object learns
    // its text's id once, and the fields of the records being read are
    // listed by id, so a look-up compares ids.
    mutable QHash<QString, quint32> m_fieldIds;
    QHash<quint64, quint32> m_keyFieldIds; // by property-list index; 0: no string
    std::vector<FieldRef> m_fieldStack;     // the frames' fields, innermost last
    std::vector<uchar> m_lastKeyRefs; // of the last dictionary read key by key
};
