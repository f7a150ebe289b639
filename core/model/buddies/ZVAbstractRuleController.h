#pragma once
// Ignore rules: for a user seen on IRC, which kinds of that user's traffic
// the program ignores. The matching ignore filters of the process
// (filtersMatchingPerson, none here; the agent's and the front end's rule
// controllers ask their filter list) decide: the last matching filter's
// eight permission flags, read from its wire dictionary; a kind is ignored
// unless its flag holds true. A user no filter matches is allowed
// everything; a missing person is never ignored.
//
// Answers are cached per person identifier together with the person's
// nick!user@host: a person whose nick!user@host changed (an ignored user who
// changed nickname) is looked up afresh, and a person that was invalidated
// or destroyed leaves the cache. Edits of a filter's flags or mask do not
// empty the cache by themselves; emptyRuleCache does (every change of a
// person list calls it, and the front end calls it on both processes'
// controllers when its filter editor closes).
//
// One instance per process under the fixed identifier "RuleController",
// created by the first sharedInstance<T>() as a T and kept for the process.

#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QVariantMap>

class ZVAbstractPerson;
class ZVAbstractPseudoPerson;

// The eight ignore questions.
class ZVIgnoringProtocol
{
public:
    virtual ~ZVIgnoringProtocol() = default;
    virtual bool shouldIgnorePublicMessagesFromPerson(const ZVAbstractPerson *person) = 0;
    virtual bool shouldIgnorePrivateMessagesFromPerson(const ZVAbstractPerson *person) = 0;
    virtual bool shouldIgnoreOtherMessagesFromPerson(const ZVAbstractPerson *person) = 0;
    virtual bool shouldIgnoreJPQMessagesFromPerson(const ZVAbstractPerson *person) = 0;
    virtual bool shouldIgnoreCTCPMessagesFromPerson(const ZVAbstractPerson *person) = 0;
    virtual bool shouldIgnoreDCCMessagesFromPerson(const ZVAbstractPerson *person) = 0;
    virtual bool shouldIgnoreHighlightsMessagesFromPerson(const ZVAbstractPerson *person) = 0;
    virtual bool shouldIgnoreEmbeddingMessagesFromPerson(const ZVAbstractPerson *person) = 0;
};

class ZVAbstractRuleController : public ZVAbstractIPC, public ZVIgnoringProtocol
{
    Q_OBJECT

public:
    static inline const QString StaticUUID = QStringLiteral("RuleController");

    // The process's instance: made as a T by the first request (whatever
    // class later requests name).
    template<class T = ZVAbstractRuleController>
    static ZVAbstractRuleController *sharedInstance()
    {
        ZVAbstractRuleController *&shared = sharedSlot();
        if (!shared)
            shared = new T();
        return shared;
    }
    // Null until the first request.
    static ZVAbstractRuleController *existingInstance() { return sharedSlot(); }

    // An empty cache. Use sharedInstance; a second instance keeps the
    // identifier but not the directory entry.
    explicit ZVAbstractRuleController(QObject *parent = nullptr);
    ~ZVAbstractRuleController() override;

    // Each of the eight flags mapped to true.
    static const QVariantMap &allAllowed();

    // The permission dictionary for the person: the wire dictionary of the
    // last matching filter, else allAllowed.
    QVariantMap modesForPerson(const ZVAbstractPerson *person);
    // The matching filters in filter-list order; none here.
    virtual QList<ZVAbstractPseudoPerson *> filtersMatchingPerson(const ZVAbstractPerson *person);
    // False when no filter exists at all: every person is then allowed
    // everything without any per-line work (none here).
    virtual bool hasFilters() const { return true; }

    bool shouldIgnorePublicMessagesFromPerson(const ZVAbstractPerson *person) override;
    bool shouldIgnorePrivateMessagesFromPerson(const ZVAbstractPerson *person) override;
    bool shouldIgnoreOtherMessagesFromPerson(const ZVAbstractPerson *person) override;
    bool shouldIgnoreJPQMessagesFromPerson(const ZVAbstractPerson *person) override;
    bool shouldIgnoreCTCPMessagesFromPerson(const ZVAbstractPerson *person) override;
    bool shouldIgnoreDCCMessagesFromPerson(const ZVAbstractPerson *person) override;
    bool shouldIgnoreHighlightsMessagesFromPerson(const ZVAbstractPerson *person) override;
    bool shouldIgnoreEmbeddingMessagesFromPerson(const ZVAbstractPerson *person) override;

    // Forgets every cached answer.
    void emptyRuleCache();
    qsizetype cachedPersonCount() const { return m_cache.size(); }

    // Nothing crosses by key changes.
    bool shouldPropagateValueChangesForKey(const QString &key) const override;

private:
    struct CacheEntry
    {
        QString nuh;
        QVariantMap modes;
        QMetaObject::Connection destroyed;
    };
    bool ignores(const ZVAbstractPerson *person, const QString &flag);
    void forget(const QString &key);

    static ZVAbstractRuleController *&sharedSlot();
    QHash<QString, CacheEntry> m_cache;
};
