/*
 * Makes the conditions and requests with which stored objects are fetched, and the shortcuts that
 * run them. The static makers pair a kind with a key and a value. A context then joins a predicate
 * and switches into a request, hands it to its own executeFetchRequest() and, for a single object,
 * takes the first result. Entity names are tested here; keys and values pass on untested.
 */
#include "core/utilities/storage/RBFetchRequest.h"

#include <QHash>

// Hashes the same three fields that operator== compares, so equal objects hash alike. Change the
// two together.
size_t qHash(const RBFetchedObject &object, size_t seed)
{
    return qHashMulti(seed, reinterpret_cast<quintptr>(object.context()), object.objectID(),
                      object.entityName());
}

RBFetchCondition RBFetchCondition::equal(const QString &key, const QVariant &value)
{
    return RBFetchCondition(Kind::Equal, key, value);
}

RBFetchCondition RBFetchCondition::equal(const QString &key, const RBFetchedObject &object)
{
    // A null object still makes a valid QVariant holding a null RBFetchedObject, unlike the
    // invalid QVariant the other overload accepts for "no value".
    return RBFetchCondition(Kind::Equal, key, QVariant::fromValue(object));
}

RBFetchCondition RBFetchCondition::equalIgnoringCase(const QString &key, const QString &value)
{
    return RBFetchCondition(Kind::EqualIgnoringCase, key, value);
}

RBFetchCondition RBFetchCondition::before(const QString &key, const QDateTime &date)
{
    return RBFetchCondition(Kind::Before, key, date);
}

RBFetchCondition RBFetchCondition::childless(const QString &relationship)
{
    return RBFetchCondition(Kind::Childless, relationship, QVariant());
}

RBFetchContext::~RBFetchContext() = default;

RBFetchRequest RBFetchContext::fetchRequestWithEntityName(const QString &entityName,
                                                          const RBFetchPredicate &predicate, bool strict,
                                                          bool fast, quint32 limit) const
{
    RBFetchRequest request;
    // An unknown name leaves entityName empty and raises no error here; the fetch itself has to
    // fail on it.
    if (hasEntity(entityName))
        request.entityName = entityName;
    request.includesSubentities = !strict;
    request.includesPropertyValues = !fast;
    request.fetchLimit = limit;
    request.predicate = predicate;
    return request;
}

std::optional<QList<RBFetchedObject>> RBFetchContext::objectsWithEntityName(const QString &entityName,
                                                                            const RBFetchPredicate &predicate,
                                                                            bool strict, bool fast,
                                                                            quint32 limit)
{
    return executeFetchRequest(fetchRequestWithEntityName(entityName, predicate, strict, fast, limit));
}

RBFetchedObject RBFetchContext::objectWithEntityName(const QString &entityName,
                                                     const RBFetchPredicate &predicate, bool strict)
{
    const auto objects = objectsWithEntityName(entityName, predicate, strict, false, 1);
    // A failed fetch and an empty result end alike in a null object.
    if (!objects || objects->isEmpty())
        return RBFetchedObject();
    return objects->first();
}
