#pragma once
// Finds a mirrored object by its identifier, one directory per process. Every
// message between the programs names objects by identifier.
//
// An object destroyed without invalidate() is not found: ZVAbstractIPC's
// destructor takes it out, so entries hold plain pointers (a guarded pointer
// would cost every member of a large channel a shared block). Identifiers
// that are UUIDs as ZVAbstractIPC::freshIdentifier writes them are compared
// by their 16 bytes, others by their text. Objects that the directory keeps
// alive (servers and networks, ZVAbstractIPC::isRetainedByDirectory) are owned
// by the directory while they are registered and have no QObject parent; when
// such an object is unregistered while the directory still owns it, it is
// deleted later (deleteLater), as the last reference to it is gone.
//
// Look-ups, stores and removals hold the directory's own recursive lock, so
// other threads may look objects up.

#include "core/utilities/observing/RBSharedObject.h"

#include <QHash>
#include <QRecursiveMutex>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <memory>

class ZVAbstractIPC;

class ZVDirectory : public RBSharedObject
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit ZVDirectory(QObject *parent = nullptr);
    ~ZVDirectory() override;

    static ZVDirectory *sharedInstance();

    // Null for a missing or empty identifier.
    ZVAbstractIPC *objectWithID(const QString &identifier) const;
    // The same look-up (no test of the object's class).
    ZVAbstractIPC *personWithID(const QString &identifier) const { return objectWithID(identifier); }
    ZVAbstractIPC *channelWithID(const QString &identifier) const { return objectWithID(identifier); }
    ZVAbstractIPC *connectionWithID(const QString &identifier) const { return objectWithID(identifier); }

    // Stores the object under its identifier unless another object holds it
    // (the first keeps it). Answers whether the object is now the entry.
    // Throws ZVIPCException for a null object or an empty identifier.
    bool registerObject(ZVAbstractIPC *object);
    // Takes ownership of a registered, parentless object that the directory
    // keeps alive (ZVAbstractIPC::isRetainedByDirectory).
    void retainObject(ZVAbstractIPC *object);
    // Removes the entry under the object's identifier when it is this object.
    void unregisterObject(ZVAbstractIPC *object);
    // Removes the entry under the identifier, whatever it holds.
    void unregisterObjectWithID(const QString &identifier);

    qsizetype count() const;

    // The UUID an identifier spells when it is written exactly as a UUID's
    // text without braces in lower case (so that the text is rebuilt from
    // it unchanged), else null.
    static QUuid canonicalUuid(QStringView identifier);

private:
    // An entry is the object alone: whether the directory owns it is whether
    // it is the object's parent, which saves each of many thousands a flag
    // and its padding in the table.
    using Entry = ZVAbstractIPC *;
    Entry *find(const QUuid &uuid, const QString &text) const;
    Entry *entryOf(const ZVAbstractIPC *object) const;
    void erase(const QUuid &uuid, const QString &text);
    void release(ZVAbstractIPC *object);
    bool adopt(ZVAbstractIPC *object);

    mutable QRecursiveMutex m_lock;
    // The objects, as an open-addressed table of the object pointers with
    // their identifier's hash: each entry's key is the identifier its object
    // holds. A hash of identifiers kept a node and its share of the buckets
    // for every member of a large channel (and every member's identity); this
    // keeps 16 to 32 bytes. Keeping the hash beside the pointer spares a
    // look-up and a removal a visit of every object its probe passes (in a
    // channel of 100,000, each one far from the cache). An object's
    // identifier must therefore not change while it is in the table
    // (ZVAbstractIPC::rekey moves the entry).
    class Table
    {
    public:
        // A UUID's entry when `uuid` is not null, else the text's.
        Entry *find(const QUuid &uuid, const QString &text) const;
        void insert(ZVAbstractIPC *object);
        void erase(const QUuid &uuid, const QString &text);
        qsizetype size() const { return qsizetype(m_size); }

    private:
        struct Slot
        {
            size_t hash = 0;
            Entry object = nullptr; // null: free
        };
        static constexpr size_t kNone = ~size_t(0);
        size_t hashOf(const QUuid &uuid, const QString &text) const;
        // The slot of the entry; kNone for none.
        size_t locate(const QUuid &uuid, const QString &text) const;
        void grow();
        std::unique_ptr<Slot[]> m_slots;
        size_t m_mask = 0; // slot count - 1, or 0 without slots
        size_t m_size = 0;
        size_t m_seed = 0;
    };
    mutable Table m_table;
};
