#pragma once
// The rich log's stored objects: networks, their chats, the chats' logging
// sessions and the sessions' lines (RBLogStore keeps them in SQLite).
//
// Each class is a light handle on one row of its store: values are read from
// and written to the store on every call, so two handles on one row always
// agree, and a handle on a deleted row reads as empty (exists() says so).
// Changes reach the file at the store's next save(). Handles must not outlive
// their store.
//
// The log viewer's tree shows networks as groups and chats beneath them; both
// answer isLeaf, chats, sessions, representation and mainTarget for it.

#include "core/utilities/observing/RBRepresentation.h"
#include "core/utilities/storage/RBFetchRequest.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

class RBLogStore;
class ZVLogNetwork;
class ZVLogChat;
class ZVLogSession;
class ZVLogLine;

class ZVLogObject : public RBFetchedObject
{
public:
    ZVLogObject() = default;
    // The same object seen as a log object; null unless it belongs to a log store.
    explicit ZVLogObject(const RBFetchedObject &object);

    RBLogStore *store() const;
    // True while the row is stored (false for a null handle and after deletion).
    bool exists() const;

    QString uniqueIdentifier() const;

    // --- deletion ------------------------------------------------------------
    // The to-many relationships that propagateDelete always follows: "chats"
    // for a network, "sessions" for a chat, "lines" for a session.
    QStringList enforcedDeletionRelationships() const;
    // Deletes the object and everything below it along those relationships,
    // all or nothing; other relationships are only detached.
    bool propagateDelete();
    // Deletes the object alone; its members stay, detached from it.
    bool simpleDelete();

    // --- the log viewer's tree -------------------------------------------------
    // False for a network; true for everything else.
    bool isLeaf() const;
    // A network's chats; empty for anything else.
    QList<ZVLogChat> chats() const;
    // A chat's sessions; empty for anything else (a network too).
    QList<ZVLogSession> sessions() const;
    // The row's face: a network's or chat's name, and for a chat of type 1 the
    // icon "2.tiff", of type 2 "person.png". Empty for sessions and lines.
    RBRepresentation representation() const;
    // The same face from values already read (no store access).
    static RBRepresentation representationFor(const QString &entityName, const QString &name,
                                              std::optional<int> type);
    // What the viewer acts on: the object itself, except a chat without a
    // type, which answers its network.
    ZVLogObject mainTarget() const;
    ZVLogObject representedObject() const { return *this; }

protected:
    ZVLogObject(RBLogStore *store, const QString &entityName, qint64 objectID);
    ZVLogObject(const RBFetchedObject &object, const QString &entityName);
    QVariant value(const char *key) const;
    bool setValue(const char *key, const QVariant &value) const;

    friend class RBLogStore;
};

class ZVLogNetwork : public ZVLogObject
{
public:
    static QString entity() { return QStringLiteral("LogNetwork"); }
    ZVLogNetwork() = default;
    // Null unless `object` is a LogNetwork of a log store.
    explicit ZVLogNetwork(const RBFetchedObject &object) : ZVLogObject(object, entity()) {}

    QString name() const;
    bool setName(const QString &name) const;
    int type() const { return 0; }
    // Makes `chat` one of this network's chats (moving it from another network).
    bool addChat(const ZVLogChat &chat) const;

private:
    ZVLogNetwork(RBLogStore *store, qint64 objectID) : ZVLogObject(store, entity(), objectID) {}
    friend class RBLogStore;
    friend class ZVLogObject;
    friend class ZVLogChat;
    friend class ZVLogSession;
    friend class ZVLogLine;
};

class ZVLogChat : public ZVLogObject
{
public:
    static QString entity() { return QStringLiteral("LogChat"); }
    ZVLogChat() = default;
    explicit ZVLogChat(const RBFetchedObject &object) : ZVLogObject(object, entity()) {}

    QString name() const;
    bool setName(const QString &name) const;
    // 0 console, 1 channel, 2 query; nullopt when never set.
    std::optional<int> type() const;
    bool setType(std::optional<int> type) const;
    ZVLogNetwork network() const;
    bool setNetwork(const ZVLogNetwork &network) const;
    bool addSession(const ZVLogSession &session) const;

private:
    ZVLogChat(RBLogStore *store, qint64 objectID) : ZVLogObject(store, entity(), objectID) {}
    friend class RBLogStore;
    friend class ZVLogObject;
    friend class ZVLogNetwork;
    friend class ZVLogSession;
    friend class ZVLogLine;
};

class ZVLogSession : public ZVLogObject
{
public:
    static QString entity() { return QStringLiteral("LogSession"); }
    ZVLogSession() = default;
    explicit ZVLogSession(const RBFetchedObject &object) : ZVLogObject(object, entity()) {}

    // The own nicknames used during the session, joined with ", ".
    QString name() const;
    bool setName(const QString &name) const;
    QDateTime startDate() const;
    bool setStartDate(const QDateTime &date) const;
    QDateTime endDate() const;
    bool setEndDate(const QDateTime &date) const;
    // Closes the session: its end date becomes now.
    bool end() const;

    ZVLogChat chat() const;
    bool setChat(const ZVLogChat &chat) const;
    QList<ZVLogLine> lines() const;
    qint64 lineCount() const;
    bool addLine(const ZVLogLine &line) const;

private:
    ZVLogSession(RBLogStore *store, qint64 objectID) : ZVLogObject(store, entity(), objectID) {}
    friend class RBLogStore;
    friend class ZVLogObject;
    friend class ZVLogNetwork;
    friend class ZVLogChat;
    friend class ZVLogLine;
};

class ZVLogLine : public ZVLogObject
{
public:
    static QString entity() { return QStringLiteral("LogLine"); }
    ZVLogLine() = default;
    explicit ZVLogLine(const RBFetchedObject &object) : ZVLogObject(object, entity()) {}

    QDateTime date() const;
    // The stored message record; empty when it cannot be read back.
    QVariantMap dictionary() const;
    ZVLogSession session() const;
    bool setSession(const ZVLogSession &session) const;

private:
    ZVLogLine(RBLogStore *store, qint64 objectID) : ZVLogObject(store, entity(), objectID) {}
    friend class RBLogStore;
    friend class ZVLogObject;
    friend class ZVLogNetwork;
    friend class ZVLogChat;
    friend class ZVLogSession;
};
