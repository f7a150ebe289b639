#pragma once
// The NAMES and WHO requests the user typed, so that their replies are shown
// (replies nobody asked for are the client's own and stay quiet). Requests
// are kept per connection: a reply on one connection never consumes a
// request made on another. A connection's requests are dropped when it
// disconnects or goes away, and a request expires 60 s after it was made
// (a server that never sends the end reply does not leave it for good).
// Channel names compare ignoring case; a name may be pending more than once.
// Main thread only.

#include "core/utilities/observing/RBSharedObject.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QStringList>

#include <functional>

class ZVAbstractConnection;

class ZVCommandController : public RBSharedObject
{
    Q_OBJECT
public:
    static constexpr qint64 kRequestLifetimeMs = 60 * 1000;

    Q_INVOKABLE explicit ZVCommandController(QObject *parent = nullptr);
    ~ZVCommandController() override;

    static ZVCommandController *shared() { return sharedInstance<ZVCommandController>(); }

    void addNamesRequest(const QString &channel, ZVAbstractConnection *connection);
    void addWhoRequest(const QString &channel, ZVAbstractConnection *connection);
    // Removes every pending entry of the name on that connection.
    void removeNamesRequest(const QString &channel, ZVAbstractConnection *connection);
    void removeWhoRequest(const QString &channel, ZVAbstractConnection *connection);
    // True when the reply was not asked for by the user on that connection.
    bool shouldProcessNamesReply(const QString &channel, ZVAbstractConnection *connection);
    bool shouldProcessWhoReply(const QString &channel, ZVAbstractConnection *connection);

    // The live pending names (lower case), oldest first.
    QStringList names(ZVAbstractConnection *connection);
    QStringList who(ZVAbstractConnection *connection);
    // Drops the connection's requests (also done at its disconnect).
    void forgetConnection(ZVAbstractConnection *connection);

    // Milliseconds of a monotonic clock (tests inject one).
    void setClock(std::function<qint64()> clock);

private:
    struct Request
    {
        QString name;
        qint64 expires = 0;
    };
    struct Pending
    {
        QList<Request> names;
        QList<Request> who;
        QMetaObject::Connection statusWatch;
        QMetaObject::Connection destroyedWatch;
    };
    enum Kind { Names, Who };

    void add(Kind kind, const QString &channel, ZVAbstractConnection *connection);
    void remove(Kind kind, const QString &channel, ZVAbstractConnection *connection);
    QList<Request> *live(Kind kind, ZVAbstractConnection *connection);

    QHash<const ZVAbstractConnection *, Pending> m_pending;
    std::function<qint64()> m_clock;
};
