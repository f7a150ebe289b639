#pragma once
// What the test plug-ins share: every event does nothing unless the plug-in
// overrides it; each plug-in says in the agent's log when it starts and which
// commands it receives, so that tests can read it there.

#include "core/model/mirroring/ZVPluginProtocol.h"

#include <QDebug>

class TestPlugin : public ZVPluginProtocol
{
public:
    explicit TestPlugin(const char *name) : m_name(name) {}

    void initWithAgent(ZVAgentProtocol *agent) override
    {
        m_agent = agent;
        qInfo().noquote() << QStringLiteral("Test plug-in %1 initialised with an agent: %2")
                                 .arg(QLatin1String(m_name), agent ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    void handleCommand(const QString &line, ZVAbstractConnection *) override
    {
        qInfo().noquote() << QStringLiteral("Test plug-in %1 received the command [%2]").arg(QLatin1String(m_name), line);
    }

    void incomingNick(QVariantMap &) override {}
    void incomingJoin(QVariantMap &) override {}
    void incomingKick(QVariantMap &) override {}
    void incomingNotice(QVariantMap &) override {}
    void incomingPart(QVariantMap &) override {}
    void incomingQuit(QVariantMap &) override {}
    void incomingMessage(QVariantMap &) override {}
    void incomingAction(QVariantMap &) override {}
    void incomingMode(QVariantMap &) override {}
    void outgoingAway(QVariantMap &) override {}
    void outgoingMode(QVariantMap &) override {}
    void outgoingBan(QVariantMap &) override {}
    void outgoingJoin(QVariantMap &) override {}
    void outgoingKick(QVariantMap &) override {}
    void outgoingMessage(QVariantMap &) override {}
    void outgoingNotice(QVariantMap &) override {}
    void outgoingAction(QVariantMap &) override {}
    void outgoingNick(QVariantMap &) override {}
    void outgoingPart(QVariantMap &) override {}
    void outgoingQuit(QVariantMap &) override {}

protected:
    const char *m_name;
    ZVAgentProtocol *m_agent = nullptr;
};
