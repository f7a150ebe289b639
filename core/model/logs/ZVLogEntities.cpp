/*
 * Turns every getter and setter of the log handles into one keyed read or write on the store. The
 * classes add no fields of their own, so a copy or a slice to the base class loses nothing. Reads
 * come back as a QVariant in which "invalid" means there is no value, and each typed getter maps
 * that to an empty result, nullopt or a null handle. Relationships are kept on the member's side:
 * adding a chat to a network writes the chat's "network" value, while the owner's list is asked
 * from the store by row id.
 */
#include "core/model/logs/ZVLogEntities.h"

#include "core/model/logs/RBLogStore.h"
#include "core/utilities/storage/RBPlist.h"

namespace {

RBLogStore *logStoreOf(const RBFetchedObject &object)
{
    // Gives null both for a handle without a context and for one whose context is some other kind
    // of store, so the store() tests below cover the two cases at once.
    return dynamic_cast<RBLogStore *>(object.context());
}

} // namespace

// --- ZVLogObject ---------------------------------------------------------------------

ZVLogObject::ZVLogObject(const RBFetchedObject &object)
    : RBFetchedObject(logStoreOf(object) && logStoreOf(object)->hasEntity(object.entityName())
                          ? object
                          : RBFetchedObject())
{}

// Unchecked on purpose: the ids given here come from the store itself, together with the entity
// they belong to.
ZVLogObject::ZVLogObject(RBLogStore *store, const QString &entityName, qint64 objectID)
    : RBFetchedObject(store, entityName, objectID)
{}

// The checked conversion: a handle on another entity, say a LogChat offered as a LogNetwork,
// becomes a null handle instead of one that would read the wrong table.
ZVLogObject::ZVLogObject(const RBFetchedObject &object, const QString &entityName)
    : RBFetchedObject(logStoreOf(object) && object.entityName() == entityName ? object : RBFetchedObject())
{}

RBLogStore *ZVLogObject::store() const
{
    return logStoreOf(*this);
}

bool ZVLogObject::exists() const
{
    return store() && store()->exists(*this);
}

QVariant ZVLogObject::value(const char *key) const
{
    return store() ? store()->value(*this, key) : QVariant();
}

// Const because the row changes, not the handle.
bool ZVLogObject::setValue(const char *key, const QVariant &value) const
{
    return store() && store()->setValue(*this, key, value);
}

QString ZVLogObject::uniqueIdentifier() const
{
    return value("uniqueIdentifier").toString();
}

QStringList ZVLogObject::enforcedDeletionRelationships() const
{
    const QString entity = entityName();
    // Each entity names only the level directly below it; a line names none, which ends the chain
    // network, chats, sessions, lines.
    if (entity == ZVLogNetwork::entity())
        return {QStringLiteral("chats")};
    if (entity == ZVLogChat::entity())
        return {QStringLiteral("sessions")};
    if (entity == ZVLogSession::entity())
        return {QStringLiteral("lines")};
    return {};
}

bool ZVLogObject::propagateDelete()
{
    // A list of one, so a single object gets the same all-or-nothing step as many.
    return store() && store()->propagateDelete({*this});
}

bool ZVLogObject::simpleDelete()
{
    return store() && store()->simpleDelete(*this);
}

bool ZVLogObject::isLeaf() const
{
    // A chat counts as a leaf although it has sessions, so the tree stops at chats.
    return entityName() != ZVLogNetwork::entity();
}

QList<ZVLogChat> ZVLogObject::chats() const
{
    if (entityName() != ZVLogNetwork::entity())
        return {};
    QList<ZVLogChat> chats;
    if (RBLogStore *logStore = store()) {
        // Only ids are fetched here; each handle reads its row's values later, when asked.
        for (qint64 id : logStore->memberIDs(*this, "chats"))
            chats << ZVLogChat(logStore, id);
    }
    return chats;
}

QList<ZVLogSession> ZVLogObject::sessions() const
{
    if (entityName() != ZVLogChat::entity())
        return {};
    QList<ZVLogSession> sessions;
    if (RBLogStore *logStore = store()) {
        for (qint64 id : logStore->memberIDs(*this, "sessions"))
            sessions << ZVLogSession(logStore, id);
    }
    return sessions;
}

RBRepresentation ZVLogObject::representation() const
{
    const QString entity = entityName();
    if (entity != ZVLogNetwork::entity() && entity != ZVLogChat::entity())
        return RBRepresentation::representation();
    // Only a chat's type is read; for a network the variant stays invalid and becomes nullopt
    // below.
    const QVariant type = entity == ZVLogChat::entity() ? value("type") : QVariant();
    return representationFor(entity, value("name").toString(),
                             type.isValid() ? std::optional<int>(int(type.toLongLong())) : std::nullopt);
}

RBRepresentation ZVLogObject::representationFor(const QString &entityName, const QString &name,
                                                std::optional<int> type)
{
    RBRepresentation representation = RBRepresentation::representation();
    if (entityName == ZVLogNetwork::entity()) {
        representation.setString(name);
    } else if (entityName == ZVLogChat::entity()) {
        representation.setString(name);
        // An empty optional equals no number, so a chat without a type falls through both tests
        // and gets no icon, as does type 0.
        if (type == 2)
            representation.setIconName(QStringLiteral("person.png"));
        else if (type == 1)
            representation.setIconName(QStringLiteral("2.tiff"));
    }
    return representation;
}

ZVLogObject ZVLogObject::mainTarget() const
{
    // Tests for a missing type, not for zero: a chat of type 0 is its own target. A chat with
    // neither type nor network answers a null handle.
    if (entityName() == ZVLogChat::entity() && !value("type").isValid())
        return ZVLogChat(*this).network();
    return *this;
}

// --- ZVLogNetwork ------------------------------------------------------------------------

QString ZVLogNetwork::name() const
{
    return value("name").toString();
}

bool ZVLogNetwork::setName(const QString &name) const
{
    // A QVariant made from a null string is still valid, so the null is turned into an invalid one
    // to clear the name. An empty but non-null string is passed on as a real value.
    return setValue("name", name.isNull() ? QVariant() : QVariant(name));
}

bool ZVLogNetwork::addChat(const ZVLogChat &chat) const
{
    // Without the null test, a null network would be handed to the chat as its new network.
    return !isNull() && chat.setNetwork(*this);
}

// --- ZVLogChat -----------------------------------------------------------------------------

QString ZVLogChat::name() const
{
    return value("name").toString();
}

bool ZVLogChat::setName(const QString &name) const
{
    return setValue("name", name.isNull() ? QVariant() : QVariant(name));
}

std::optional<int> ZVLogChat::type() const
{
    const QVariant type = value("type");
    // Must come before the conversion: an invalid variant converts to 0, which is a real chat
    // type.
    if (!type.isValid())
        return std::nullopt;
    return int(type.toLongLong());
}

bool ZVLogChat::setType(std::optional<int> type) const
{
    return setValue("type", type ? QVariant(qint64(*type)) : QVariant());
}

ZVLogNetwork ZVLogChat::network() const
{
    const QVariant id = value("network");
    // The invalid case must not reach toLongLong(), which would make a handle on row 0.
    return id.isValid() ? ZVLogNetwork(store(), id.toLongLong()) : ZVLogNetwork();
}

bool ZVLogChat::setNetwork(const ZVLogNetwork &network) const
{
    // Wrapped as the base type, so that the store receives one variant type for all relationships,
    // whichever handle class was given.
    return setValue("network", QVariant::fromValue<RBFetchedObject>(network));
}

bool ZVLogChat::addSession(const ZVLogSession &session) const
{
    return !isNull() && session.setChat(*this);
}

// --- ZVLogSession ----------------------------------------------------------------------------

QString ZVLogSession::name() const
{
    return value("name").toString();
}

bool ZVLogSession::setName(const QString &name) const
{
    return setValue("name", name.isNull() ? QVariant() : QVariant(name));
}

QDateTime ZVLogSession::startDate() const
{
    return value("startDate").toDateTime();
}

bool ZVLogSession::setStartDate(const QDateTime &date) const
{
    // An invalid date becomes an invalid variant and clears the value, as a null name does.
    return setValue("startDate", date.isValid() ? QVariant(date) : QVariant());
}

QDateTime ZVLogSession::endDate() const
{
    return value("endDate").toDateTime();
}

bool ZVLogSession::setEndDate(const QDateTime &date) const
{
    return setValue("endDate", date.isValid() ? QVariant(date) : QVariant());
}

bool ZVLogSession::end() const
{
    // Taken in UTC, so the time zone of the machine plays no part. Calling it again replaces the
    // earlier end date.
    return setEndDate(QDateTime::currentDateTimeUtc());
}

ZVLogChat ZVLogSession::chat() const
{
    const QVariant id = value("chat");
    return id.isValid() ? ZVLogChat(store(), id.toLongLong()) : ZVLogChat();
}

bool ZVLogSession::setChat(const ZVLogChat &chat) const
{
    return setValue("chat", QVariant::fromValue<RBFetchedObject>(chat));
}

QList<ZVLogLine> ZVLogSession::lines() const
{
    QList<ZVLogLine> lines;
    if (RBLogStore *logStore = store()) {
        for (qint64 id : logStore->memberIDs(*this, "lines"))
            lines << ZVLogLine(logStore, id);
    }
    return lines;
}

qint64 ZVLogSession::lineCount() const
{
    // Asks the store for the number, without building a handle per line as lines() does.
    return store() ? store()->memberCount(*this, "lines") : 0;
}

bool ZVLogSession::addLine(const ZVLogLine &line) const
{
    return !isNull() && line.setSession(*this);
}

// --- ZVLogLine --------------------------------------------------------------------------------

QDateTime ZVLogLine::date() const
{
    return value("date").toDateTime();
}

QVariantMap ZVLogLine::dictionary() const
{
    // toMap() gives an empty map for anything that is not a dictionary, which covers missing bytes
    // and a failed read alike.
    return RBPlist::readBinary(value("dictionary").toByteArray()).toMap();
}

ZVLogSession ZVLogLine::session() const
{
    const QVariant id = value("session");
    return id.isValid() ? ZVLogSession(store(), id.toLongLong()) : ZVLogSession();
}

bool ZVLogLine::setSession(const ZVLogSession &session) const
{
    return setValue("session", QVariant::fromValue<RBFetchedObject>(session));
}
