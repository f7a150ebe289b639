#pragma once
// Base of every mirrored model class. Both programs hold a copy (twin) of
// each object; both copies share an identifier (`description`), the directory
// finds an object by it, and the copy that directs (the agent's, unless a
// front-end editor took over) sends its key changes to its twin.
//
// A model class:
//  - declares its keys as Q_PROPERTYs with NOTIFY signals and setters that use
//    setKeyValue (RBObservable.h); every announced key change crosses unless
//    shouldPropagateValueChangesForKey refuses it ("representation" never
//    crosses);
//  - gives list keys indexed accessors announcing each insertion, removal and
//    replacement (RBObservable.h), so that each change crosses as such;
//  - maps object-valued keys to their wire form in replacementKeyForWiring
//    ("channels" -> "channelDictionaries") and offers that wire key as a
//    property (with indexed accessors for a list) that answers and takes
//    dictionaries;
//  - lists the methods its twin may call in SDMethodRegistry (SD_LINK_METHODS
//    in its .cpp) and calls its twin with counterpart()->call("selector:", {args});
//  - starts with `dictionary()` of its superclass when it has a wire form.
//
// Creation: in the agent `new T()` gives the object a fresh identifier and
// registers it. The front end makes twins with createCounterpartWithUUID<T>(id)
// (a plain `new T()` of a class without fixed identifier throws there).
// Singleton lists pass their fixed identifier to the protected constructor.
// Archives: a class that is stored registers itself with ZV_CODING_CLASS(T)
// in its .cpp, writes its keys after ZVAbstractIPC::encodeWithCoder and reads
// them after ZVAbstractIPC::initWithCoder; the object is registered under
// its stored identifier ("UUID").
//
// The base destructor takes the object out of the directory; nilify() is
// not run there (a subclass drops its references in its own destructor).
//
// Everything but the directory runs on the main thread.

#include "core/model/mirroring/ZVIPCException.h"
#include "core/utilities/observing/RBObservable.h"
#include "core/utilities/observing/SDKVO.h"
#include "core/utilities/storage/RBCoder.h"

#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <vector>

class ZVIPCProxy;

class ZVAbstractIPC : public RBObservable, public RBCoding
{
    Q_OBJECT
    Q_PROPERTY(QString description READ description)

public:
    Q_INVOKABLE explicit ZVAbstractIPC(QObject *parent = nullptr);
    ~ZVAbstractIPC() override;

    // --- creation -----------------------------------------------------------
    // The directory's object with that identifier, whatever its class, else a
    // new T made with createWithUUID. Throws for an empty identifier.
    template<class T>
    static ZVAbstractIPC *createCounterpartWithUUID(const QString &identifier)
    {
        checkCounterpartIdentifier(identifier);
        if (ZVAbstractIPC *found = existingObject(identifier))
            return found;
        return createWithUUID<T>(identifier);
    }
    // A new front-end twin with the agent's identifier. Throws in the agent,
    // and for a class with a fixed identifier.
    template<class T>
    static T *createWithUUID(const QString &identifier)
    {
        checkMayCreateWithUUID();
        ConstructionScope scope(identifier, false);
        T *object = new T();
        object->checkDescription(identifier);
        return object;
    }
    // A new object under an identifier read from an archive (registered under
    // it); subclasses read their own keys afterwards.
    template<class T>
    static T *createDecoded(const QString &archivedIdentifier)
    {
        ConstructionScope scope(archivedIdentifier, true);
        return new T();
    }
    // The archive factory's object: no identifier until initWithCoder gives
    // it the stored one (ZV_CODING_CLASS).
    template<class T>
    static T *createForDecoding()
    {
        ConstructionScope scope(QString(), true);
        return new T();
    }
    // The identifier of an archived object: "UUID", else "description", else
    // a fresh one (always a fresh one while recreateDescriptions is on).
    static QString identifierFromArchive(const QVariant &uuid, const QVariant &description);

    // A new object of class T whose keys are then set from `dictionary`.
    template<class T>
    static T *createWithDictionary(const QVariantMap &dictionary)
    {
        T *object = new T();
        object->initWithDictionary(dictionary);
        return object;
    }
    // Sets every key of the dictionary with setValueForKey; "description"
    // gives the object that identifier and moves its directory entry with it.
    void initWithDictionary(const QVariantMap &dictionary);

    // A fresh process-unique identifier (brace-less UUID text, no "_").
    static QString freshIdentifier();

    // --- identity and directory ----------------------------------------------
    // Kept as 16 bytes when it is a UUID's text (ZVDirectory::canonicalUuid),
    // and written out when asked: the same text.
    QString description() const;
    // The identifier as a UUID when it is kept so, else null.
    QUuid descriptionUuid() const { return m_uuid; }
    // Only stores; neither registers nor moves the directory entry (the
    // directory finds an entry by the identifier its object holds: use it on
    // objects outside the directory, rekey() moves an entry).
    void setDescription(const QString &description);
    // The fixed identifier of a singleton list, else empty.
    QString staticUUID() const { return m_extras ? m_extras->staticUUID : QString(); }
    bool isInDirectory() const { return m_inDirectory; }
    bool isAwakingFromCoder() const { return m_awakeFromCoder; }
    // Gives the object its identifier and registers it (while registration is
    // on). Throws "AssignUUID Inconsistency" while the object is in the directory.
    void assignUUID(const QString &identifier);
    // Ends the object's part in mirroring: its self-observations end, it
    // leaves the directory and nilify() runs. Once; a later call does nothing.
    void invalidate();
    // Drops references to other objects (subclasses). Run by invalidate().
    virtual void nilify();
    // Servers and networks: the directory keeps them alive while registered.
    bool isRetainedByDirectory() const { return m_retainedByDirectory; }

    static void disableRegistration();
    static void enableRegistration();
    static bool registrationEnabled();
    static void setRecreateDescriptions(bool recreate);

    // --- mirroring ---------------------------------------------------------------
    // The proxy to the twin, made on first use; null for an object that never
    // entered the directory.
    ZVIPCProxy *counterpart();
    // The wire form: "description" and the class's crossing keys.
    virtual QVariantMap dictionary() const;
    // The wire form as the handshake snapshot carries it: the same keys and
    // values, written to the link byte for byte as dictionary() would be.
    // Classes with very many instances (persons and their identities) give a
    // compact record (RBPlistRecord) so that no map is built and freed per
    // object; the rest give dictionary(). A subclass that adds keys to
    // dictionary() overrides this too.
    virtual QVariant snapshotDictionary() const { return dictionary(); }

    // While one is open on this thread, the dictionaries built are those of
    // the handshake snapshot: member lists hold snapshotDictionary() forms.
    // With DeferLists a member list is an RBPlistDeferredList instead: its
    // records are made (on the writer's threads) and freed while the snapshot
    // is written, so the snapshot must be written before the model changes
    // and before its objects go (the handshake writes it at once).
    class SnapshotScope
    {
    public:
        enum Lists { MakeLists, DeferLists };
        explicit SnapshotScope(Lists lists = MakeLists);
        ~SnapshotScope();
        SnapshotScope(const SnapshotScope &) = delete;
        SnapshotScope &operator=(const SnapshotScope &) = delete;

    private:
        bool m_outer;
        bool m_outerDefers;
    };
    static bool buildingSnapshot();
    static bool deferringSnapshotLists();
    // The key a change of `key` crosses under (the wire form's key).
    virtual QString replacementKeyForWiring(const QString &key) const { return key; }
    virtual bool shouldPropagateValueChangesForKey(const QString &key) const;
    // Whether an incoming change of `key` may be applied to this object: a
    // plain key that is a property or the wire key of one, allowed by
    // shouldPropagateValueChangesForKey.
    bool acceptsIncomingKey(const QString &key) const;

    // Whether this copy sends its changes; a class that sends from both
    // programs answers true whatever the flag holds.
    virtual bool enableInterProcessKVO() const { return m_enableInterProcessKVO; }
    void setEnableInterProcessKVO(bool enable) { m_enableInterProcessKVO = enable; }
    // An editor takes the sending direction (the twin stops sending) and gives
    // it back. Each does nothing when the flag already has that value.
    void startDirectingKVOCommunication();
    void stopDirectingKVOCommunication();
    // Whether the object's wire form has been made (see holdChangesUntilWired).
    bool isWired() const { return !m_heldUntilWired.load(std::memory_order_relaxed); }

    // --- archives ---------------------------------------------------------------
    // The class name (and its chain up to this base) as archives record it.
    QString className() const override;
    QStringList classHierarchy() const override;
    // Writes the identifier under "UUID".
    void encodeWithCoder(RBCoder &coder) const override;
    // Takes the stored identifier (identifierFromArchive of "UUID" and
    // "description") and registers the object under it.
    void initWithCoder(RBCoder &coder) override;
    QString codingIdentifier() const override { return description(); }

    // --- self-observations -----------------------------------------------------
    // Observations the object holds on itself; invalidate() ends them.
    void addObservation(std::unique_ptr<SDKVO> observation);
    SDKVO *observeSelf(const QString &keyPath, int options, SDKVO::Handler handler);
    qsizetype observationCount() const { return m_extras ? qsizetype(m_extras->observers.size()) : 0; }
    void removeAllObservations();

protected:
    // Singleton lists: the object always has this identifier.
    ZVAbstractIPC(const QString &staticUUID, QObject *parent);
    // For objects made in great numbers (people, their identities): in the
    // agent, their changes are held until their wire form is first made (no
    // twin can know them before; the wire form carries the state of the
    // moment, and its makers call noteWired()). Until then the object also
    // keeps no hook on its signals, which costs memory for each of them. In
    // the front end, whose copies send nothing while the agent directs, the
    // hook waits for an observer or for the sending direction.
    enum HeldUntilWiredTag { HeldUntilWired };
    ZVAbstractIPC(HeldUntilWiredTag, QObject *parent);

    // Called by the constructors of servers and networks.
    void setRetainedByDirectory();

    void noteWired() const { m_heldUntilWired.store(false, std::memory_order_relaxed); }

    void didChangeValueForKey(const QString &key) override;
    bool defersAllKeysHook() const override
    {
        return !isWired() || (m_quietWhileFollowing && !enableInterProcessKVO());
    }
    void didChangeValuesAtIndexes(int kind, const RBIndexSet &indexes, const QString &key) override;

private:
    struct ConstructionScope
    {
        ConstructionScope(const QString &identifier, bool decoding);
        ~ConstructionScope();
    };
    void initialize(const QString &staticUUID, bool heldUntilWired = false);
    void assignUUID(const QUuid &identifier);
    void rekey(const QString &identifier);
    void checkDescription(const QString &identifier) const;
    static void checkCounterpartIdentifier(const QString &identifier);
    static void checkMayCreateWithUUID();
    static ZVAbstractIPC *existingObject(const QString &identifier);

    // What few objects have (a fixed identifier, self-observations): made
    // on first need, as members and their identities come by the ten thousand.
    struct Extras
    {
        QString staticUUID;
        QString descriptionText; // an identifier that is no UUID's text
        std::vector<std::unique_ptr<SDKVO>> observers;
    };
    Extras &extras();

    std::unique_ptr<Extras> m_extras;
    std::unique_ptr<ZVIPCProxy> m_counterpart;
    QUuid m_uuid; // the identifier, unless Extras::descriptionText holds it
    bool m_inDirectory = false;
    bool m_awakeFromCoder = false;
    bool m_enableInterProcessKVO = false;
    bool m_retainedByDirectory = false;
    bool m_quietWhileFollowing = false; // a front-end copy of a person or identity
    // Written where a wire form is made, which may be a writer thread.
    mutable std::atomic<bool> m_heldUntilWired{false};
};

// In a .cpp file: archives may create the ZVAbstractIPC subclass T by its
// class name.
#define ZV_CODING_CLASS(T)                                                                              \
    static const bool zv_coding_class_registered_##T = [] {                                            \
        RBCodingRegistry::registerClass(#T, []() -> RBCoding * { return ZVAbstractIPC::createForDecoding<T>(); }); \
        return true;                                                                                    \
    }()
