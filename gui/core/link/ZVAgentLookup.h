#pragma once
// One attempt to reach the agent: its own link (SDConnection with its own
// socket) to 127.0.0.1, launching the agent first when needed. Only the
// link object's current lookup acts on its socket's callbacks; a replaced
// lookup is inert.

#include "core/link/SDConnection.h"

#include <QObject>
#include <QPointer>

#include <memory>

class ZVClientController;

class ZVAgentLookup : public QObject, public SDSocketDelegate
{
    Q_OBJECT
public:
    explicit ZVAgentLookup(ZVClientController *owner);
    ~ZVAgentLookup() override;

    SDConnection *connection() const { return m_connection.get(); }
    bool isLinked() const { return m_isLinked; }
    bool allowLinking() const { return m_allowLinking; }
    // Each change that allows it runs lookupNow.
    void setIsLinked(bool linked);
    void setAllowLinking(bool allow);

    // Launches the agent when needed, then tries to connect (nothing while
    // linked or no longer allowed).
    void lookupNow();
    void tryConnectingToAgent();

private:
    bool isCurrent() const;

    // SDSocketDelegate
    void onSocketDidConnect(SDConnection *connection, const QString &host, quint16 port) override;
    void onSocketDidDisconnect(SDConnection *connection) override;

    QPointer<ZVClientController> m_owner;
    std::unique_ptr<SDConnection> m_connection;
    bool m_isLinked = false;
    bool m_allowLinking = true;
};
