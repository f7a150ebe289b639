#pragma once
// A recording stand-in for the agent's main controller (ZVAgentProtocol):
// answers the settings the engine reads with values a test sets and records
// what the engine reports to it. Later tests extend it with the operations
// they need. FakeAgentScope installs one as ZVCoreBridge's agent for the
// length of a scope.

#include "core/model/ZVAgentProtocol.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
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

    // The buddy/filter-list and DCC requests of persons and list entries, as
    // "operation:name" (the person's nickname or the entry's content), and
    // the files sent.
    QStringList listRequests;
    QList<QPair<QString, ZVAbstractPerson *>> fileSends;
    // What onlineConnectionsOnNetwork answers (for any network).
    QList<ZVAbstractConnection *> onlineConnections;
    void addPersonToFriends(ZVAbstractPerson *person) override;
    void removePersonFromFriends(ZVAbstractPerson *person) override;
    void addPersonToFilters(ZVAbstractPerson *person) override;
    void removePersonFromFilters(ZVAbstractPerson *person) override;
    void addPseudoPersonToFriends(ZVAbstractPseudoPerson *entry) override;
    void removePseudoPersonFromFriends(ZVAbstractPseudoPerson *entry) override;
    void addPseudoPersonToFilters(ZVAbstractPseudoPerson *entry) override;
    void removePseudoPersonFromFilters(ZVAbstractPseudoPerson *entry) override;
    void sendFileToPerson(const QString &path, ZVAbstractPerson *person) override;
    QList<ZVAbstractConnection *> onlineConnectionsOnNetwork(ZVAbstractNetwork *network) const override;

    // Settings; safe to change while other threads read them.
    void setTerminating(bool terminating) { m_terminating.store(terminating); }
    bool isTerminating() const override { return m_terminating.load(); }
    void setFloodSettings(const ZVFloodSettings &settings);
    ZVFloodSettings floodSettings() const override;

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
