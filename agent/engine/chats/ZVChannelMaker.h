#pragma once
// The one place that makes chats (a shared instance): queries with or
// without a FiSH key, channels on the selected chat's connection, and
// consoles for a connection. A new query or channel is added to its
// connection, which owns it; a console is handed to the caller (the
// connection makes it its `console`).
//
// The chat classes are registered at start (registerChannelClass and the
// others), so the engine's channel, query and console classes plug in here
// without this file knowing them. The maker sets up what every chat needs
// from it (status, key, selection); the factories build the object.

#include "core/utilities/observing/RBSharedObject.h"

#include <QString>

#include <functional>

class ZVAbstractChannel;
class ZVAbstractConnection;

class ZVChannelMaker : public RBSharedObject
{
    Q_OBJECT
public:
    // A channel with its name (already in channel form) and key ("" for
    // none) on the connection.
    using ChannelFactory =
        std::function<ZVAbstractChannel *(const QString &name, const QString &password, ZVAbstractConnection *connection)>;
    // A query named by the nickname on the connection.
    using QueryFactory = std::function<ZVAbstractChannel *(const QString &nickname, ZVAbstractConnection *connection)>;
    // The console of the connection.
    using ConsoleFactory = std::function<ZVAbstractChannel *(ZVAbstractConnection *connection)>;

    Q_INVOKABLE explicit ZVChannelMaker(QObject *parent = nullptr);
    ~ZVChannelMaker() override;
    static ZVChannelMaker *sharedInstance();

    // --- the chat classes of the process ------------------------------------------------
    static void setChannelClass(ChannelFactory factory);
    static void setQueryClass(QueryFactory factory);
    static void setConsoleClass(ConsoleFactory factory);
    static ChannelFactory channelClass();
    static QueryFactory queryClass();
    static ConsoleFactory consoleClass();

    // --- making (null when there is no connection or no class) ---------------------------------
    // A new query, joined (status 2); a non-empty key becomes its FiSH key
    // with FiSH on; added to the connection, selected when `select`. It does
    // not look for an existing query first.
    ZVAbstractChannel *newQueryWithNicknameBlowfishKeyOnConnectionSelect(const QString &nickname, const QString &key,
                                                                         ZVAbstractConnection *connection, bool select);
    ZVAbstractChannel *newQueryWithNicknameOnConnectionSelect(const QString &nickname, ZVAbstractConnection *connection,
                                                              bool select);
    // On the connection of the chat selected in the front end, not selected.
    ZVAbstractChannel *newQueryWithNickname(const QString &nickname);
    // A channel named by the name's channel form ("help" -> "#help") with the
    // key ("" for none) on the selected chat's connection, added selected.
    ZVAbstractChannel *newChannelWithName(const QString &name, const QString &password);
    // A console for the connection (not added anywhere).
    ZVAbstractChannel *newConsoleOnConnection(ZVAbstractConnection *connection);

    // The connection of the chat selected in the front end (the agent's
    // selectedChannel); null when none is selected.
    static ZVAbstractConnection *selectedConnection();
};
