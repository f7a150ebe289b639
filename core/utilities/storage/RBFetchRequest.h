#pragma once
// Fetching stored objects. A request names an entity and a predicate, a
// conjunction of typed conditions; a context (a store such as the rich log)
// runs it. Conditions are data, never query text: the context checks every
// entity and key against its own fixed model and binds every value.
//
// The convenience family on RBFetchContext mirrors the kit's: find all objects
// or the first object of an entity matching an optional predicate, with the
// switches strict (leave sub-entities out), fast (skip property values) and a
// limit (0: none). A failed fetch gives nothing and reports nothing further.

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <optional>

class RBFetchContext;

// A stored object as a context knows it: its context, entity and row. The
// values are read through the context (typed views such as ZVLogNetwork do
// that). A default-constructed object is null.
class RBFetchedObject
{
public:
    RBFetchedObject() = default;
    RBFetchedObject(RBFetchContext *context, const QString &entityName, qint64 objectID)
        : m_context(context), m_entityName(entityName), m_objectID(objectID)
    {}

    RBFetchContext *context() const { return m_context; }
    QString entityName() const { return m_entityName; }
    qint64 objectID() const { return m_objectID; }
    bool isNull() const { return m_context == nullptr; }
    explicit operator bool() const { return m_context != nullptr; }

    friend bool operator==(const RBFetchedObject &a, const RBFetchedObject &b)
    {
        return a.m_context == b.m_context && a.m_objectID == b.m_objectID && a.m_entityName == b.m_entityName;
    }

private:
    RBFetchContext *m_context = nullptr;
    QString m_entityName;
    qint64 m_objectID = 0;
};
Q_DECLARE_METATYPE(RBFetchedObject)

size_t qHash(const RBFetchedObject &object, size_t seed = 0);

class RBFetchCondition
{
public:
    enum class Kind { Equal, EqualIgnoringCase, Before, Childless };

    // The key's value equals `value`: a string, number or date for an
    // attribute, an RBFetchedObject for a to-one relationship; an invalid
    // QVariant asks for "no value".
    static RBFetchCondition equal(const QString &key, const QVariant &value);
    // The to-one relationship `key` points at `object` (a null object: at nothing).
    static RBFetchCondition equal(const QString &key, const RBFetchedObject &object);
    // The string key equals `value` after case folding on both sides
    // (a plain comparison: no character of `value` is a wildcard).
    static RBFetchCondition equalIgnoringCase(const QString &key, const QString &value);
    // The date key holds a date strictly before `date` (no date: no match).
    static RBFetchCondition before(const QString &key, const QDateTime &date);
    // The to-many relationship `relationship` has no members.
    static RBFetchCondition childless(const QString &relationship);

    Kind kind() const { return m_kind; }
    QString key() const { return m_key; }
    QVariant value() const { return m_value; }

private:
    RBFetchCondition(Kind kind, const QString &key, const QVariant &value)
        : m_kind(kind), m_key(key), m_value(value)
    {}
    Kind m_kind;
    QString m_key;
    QVariant m_value;
};

// Every condition must hold; an empty predicate (none given) matches every object.
using RBFetchPredicate = QList<RBFetchCondition>;

struct RBFetchRequest
{
    QString entityName; // empty: no entity (the fetch fails)
    RBFetchPredicate predicate;
    bool includesSubentities = true;    // cleared by strict
    bool includesPropertyValues = true; // cleared by fast
    quint32 fetchLimit = 0;             // 0: no limit
};

class RBFetchContext
{
public:
    virtual ~RBFetchContext();

    // Whether the context's model has an entity of that name.
    virtual bool hasEntity(const QString &entityName) const = 0;

    // The objects matching the request, in the store's order (no sort order
    // is set); nullopt when the fetch fails (no or unknown entity, a key the
    // entity lacks, a condition that does not suit its key, a store error).
    virtual std::optional<QList<RBFetchedObject>> executeFetchRequest(const RBFetchRequest &request) = 0;

    // --- the convenience family; shorter forms take the defaults -------------
    // A request for the entity of that name in this context's model (one
    // without entity when the model lacks it).
    RBFetchRequest fetchRequestWithEntityName(const QString &entityName,
                                              const RBFetchPredicate &predicate = {}, bool strict = false,
                                              bool fast = false, quint32 limit = 0) const;

    // Runs that request: the objects, or nullopt when the fetch fails.
    std::optional<QList<RBFetchedObject>> objectsWithEntityName(const QString &entityName,
                                                                const RBFetchPredicate &predicate = {},
                                                                bool strict = false, bool fast = false,
                                                                quint32 limit = 0);

    // The first object of that fetch with limit 1; null when there is none or
    // the fetch fails.
    RBFetchedObject objectWithEntityName(const QString &entityName, const RBFetchPredicate &predicate = {},
                                         bool strict = false);
};
