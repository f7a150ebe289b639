/*
 * Creates queries, channels and consoles through factories registered at run time, so callers
 * handle them only as abstract chats. The factories sit in one process-wide record, apart from the
 * shared maker object. A creation call copies its factory out and runs it; queries and channels
 * are then added to the connection with a select flag, while consoles are returned without being
 * added. Registration has to come first, since creation without a factory returns null.
 */
#include "agent/engine/chats/ZVChannelMaker.h"

#include "agent/engine/chats/ZVAdvancedSettings.h"
#include "agent/engine/connection/TQConnection.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/utilities/text/IRCStringExtensions.h"

#include <QLoggingCategory>
#include <QMutex>

Q_LOGGING_CATEGORY(lcChannelMaker, "zerovan.engine.channelmaker")

RB_SHARED_CLASS(ZVChannelMaker);

namespace {

// One mutex guards the three factories; setters and getters hold it just for their own assignment
// or copy.
struct Classes
{
    QMutex mutex;
    ZVChannelMaker::ChannelFactory channel;
    ZVChannelMaker::QueryFactory query;
    ZVChannelMaker::ConsoleFactory console;
};

Classes &channelClasses()
{
    static Classes c;
    return c;
}

// A chat added with select set is shown and focused by the front end. The
// agent's connection sets the flag as it adds (its one-argument addChannel
// would clear it); any other connection gets the flag set first.
void addToConnection(ZVAbstractChannel *chat, ZVAbstractConnection *connection, bool select)
{
    if (auto *agentConnection = qobject_cast<TQConnection *>(connection)) {
        agentConnection->addChannel(chat, select);
        return;
    }
    chat->setFocusAfterAdd(select);
    connection->addChannel(chat);
}

} // namespace

ZVChannelMaker::ZVChannelMaker(QObject *parent) : RBSharedObject(parent) {}

ZVChannelMaker::~ZVChannelMaker() = default;

// The leading :: picks the global template; the bare name would find this member function itself.
ZVChannelMaker *ZVChannelMaker::sharedInstance() { return ::sharedInstance<ZVChannelMaker>(); }

void ZVChannelMaker::setChannelClass(ChannelFactory factory)
{
    QMutexLocker lock(&channelClasses().mutex);
    channelClasses().channel = std::move(factory);
}

void ZVChannelMaker::setQueryClass(QueryFactory factory)
{
    QMutexLocker lock(&channelClasses().mutex);
    channelClasses().query = std::move(factory);
}

void ZVChannelMaker::setConsoleClass(ConsoleFactory factory)
{
    QMutexLocker lock(&channelClasses().mutex);
    channelClasses().console = std::move(factory);
}

ZVChannelMaker::ChannelFactory ZVChannelMaker::channelClass()
{
    // The factory is returned by copy and called after the lock is released. Run under this
    // non-recursive mutex, a factory that itself used these setters or getters would deadlock.
    QMutexLocker lock(&channelClasses().mutex);
    return channelClasses().channel;
}

ZVChannelMaker::QueryFactory ZVChannelMaker::queryClass()
{
    QMutexLocker lock(&channelClasses().mutex);
    return channelClasses().query;
}

ZVChannelMaker::ConsoleFactory ZVChannelMaker::consoleClass()
{
    QMutexLocker lock(&channelClasses().mutex);
    return channelClasses().console;
}

ZVAbstractConnection *ZVChannelMaker::selectedConnection()
{
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    // The result is null without an agent, without a selected chat, or when that chat has no
    // connection, so callers have to check it.
    ZVAbstractChannel *selected = agent ? agent->selectedChannel() : nullptr;
    return selected ? selected->connection() : nullptr;
}

ZVAbstractChannel *ZVChannelMaker::newQueryWithNicknameBlowfishKeyOnConnectionSelect(const QString &nickname,
                                                                                     const QString &key,
                                                                                     ZVAbstractConnection *connection,
                                                                                     bool select)
{
    if (!connection) {
        qCWarning(lcChannelMaker) << "No connection for a new query";
        return nullptr;
    }
    const QueryFactory factory = queryClass();
    ZVAbstractChannel *query = factory ? factory(nickname, connection) : nullptr;
    // Covers both an unregistered factory and one that returned null.
    if (!query) {
        qCWarning(lcChannelMaker) << "No query class is registered";
        return nullptr;
    }
    query->setStatus(ZVStatusJoined);
    // An empty key leaves the settings as the factory made them.
    if (!key.isEmpty()) {
        ZVAbstractAdvancedSettings *settings = query->advancedSettings();
        if (!settings) {
            settings = ZVAdvancedSettings::advancedSettingsForObject(query);
            query->setAdvancedSettings(settings);
        }
        // The key goes in before the flag, so encryption is not switched on while an old key, or
        // none, is still set.
        settings->setBlowfishKey(key);
        settings->setBlowfishEnabled(true);
    }
    query->setStatus(ZVStatusJoined);
    // Added last, so the connection receives the query with its status and key already in place.
    addToConnection(query, connection, select);
    return query;
}

ZVAbstractChannel *ZVChannelMaker::newQueryWithNicknameOnConnectionSelect(const QString &nickname,
                                                                          ZVAbstractConnection *connection, bool select)
{
    return newQueryWithNicknameBlowfishKeyOnConnectionSelect(nickname, QString(), connection, select);
}

ZVAbstractChannel *ZVChannelMaker::newQueryWithNickname(const QString &nickname)
{
    // With nothing selected this passes a null connection, which ends in a logged warning and a
    // null result.
    return newQueryWithNicknameOnConnectionSelect(nickname, selectedConnection(), false);
}

ZVAbstractChannel *ZVChannelMaker::newChannelWithName(const QString &name, const QString &password)
{
    ZVAbstractConnection *connection = selectedConnection();
    if (!connection) {
        qCWarning(lcChannelMaker) << "No selected connection for a new channel";
        return nullptr;
    }
    const ChannelFactory factory = channelClass();
    // A null password is turned into an empty, non-null string before the factory sees it.
    ZVAbstractChannel *channel =
        factory ? factory(IRCStringExtensions::channelName(name), password.isNull() ? QStringLiteral("") : password, connection)
                : nullptr;
    if (!channel) {
        qCWarning(lcChannelMaker) << "No channel class is registered";
        return nullptr;
    }
    addToConnection(channel, connection, true);
    return channel;
}

// Adding the console to the connection is left to the caller. A missing connection or factory
// gives null without a log line, unlike the query and channel makers.
ZVAbstractChannel *ZVChannelMaker::newConsoleOnConnection(ZVAbstractConnection *connection)
{
    const ConsoleFactory factory = consoleClass();
    if (!connection || !factory)
        return nullptr;
    return factory(connection);
}
