#pragma once
// A recording stand-in for the agent's main controller (ZVAgentProtocol):
// answers the settings the engine reads with values a test sets and records
// what the engine reports to it. Later tests extend it with the operations
// they need. FakeAgentScope installs one as ZVCoreBridge's agent for the
// length of a scope.

#include "core/model/ZVAgentProtocol.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <mutex>

class FakeAgent : public ZVAgentProtocol
{
public:
    struct LineEvent
    {
        QString kind;
        QVariantList data;
        ZVAbstractConnection *connection = nullptr;
    };
    struct Alert
    {
        QString title;
        QString description;
        QObject *target = nullptr;
    };

    // What the engine reported, in order.
    QList<LineEvent> lineEvents;
    QStringList outgoingLines; // "connectionID|line"
    QList<Alert> alerts;

    QObject *processLineOfKind(const QString &kind, const QVariantList &data,
                               ZVAbstractConnection *connection) override;
    void processOutgoingLine(const QString &line, const QString &connectionID) override;
    void notifyWithTitle(const QString &title, const QString &description, QObject *target) override;

    // Settings; safe to change while other threads read them.
    void setTerminating(bool terminating) { m_terminating.store(terminating); }
    bool isTerminating() const override { return m_terminating.load(); }
    void setFloodSettings(const ZVFloodSettings &settings);
    ZVFloodSettings floodSettings() const override;

    // Connection life cycle.
    struct SSLPrompt
    {
        QString address;
        QByteArray sha256;
        std::function<void(const QVariant &)> answer;
    };
    QList<ZVAbstractConnection *> connectionList; // what connections() answers
    int disconnectAllRemoteCalls = 0;
    QString quitMessage;
    bool frontEndAttached = false; // promptSSLFailure asks only then
    QList<SSLPrompt> sslPrompts;
    QStringList visibleViews;
    QList<ZVAbstractConnection *> spawnedConnections;

    QList<ZVAbstractConnection *> connections() const override { return connectionList; }
    bool disconnectAllRemote() override;
    QString messageForQuit() const override { return quitMessage; }
    bool promptSSLFailure(const QString &serverAddress, const QByteArray &certificateSha256,
                          std::function<void(const QVariant &answer)> answer) override;
    void makeViewVisible(const QString &chatID) override { visibleViews.append(chatID); }
    void spawnConnection(ZVAbstractConnection *connection) override { spawnedConnections.append(connection); }

private:
    std::atomic<bool> m_terminating{false};
    mutable std::mutex m_lock;
    ZVFloodSettings m_flood;
};

class FakeAgentScope
{
public:
    explicit FakeAgentScope(FakeAgent *agent);
    ~FakeAgentScope();
    FakeAgentScope(const FakeAgentScope &) = delete;
    FakeAgentScope &operator=(const FakeAgentScope &) = delete;

private:
    ZVAgentProtocol *m_previous;
};
