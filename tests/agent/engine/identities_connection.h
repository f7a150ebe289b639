#pragma once
// A connection for the identity and person tests: the engine's connection
// base driven by its self identity the way the agent's connection class is
// (first nickname, next nickname on refusal, services login once
// registered), answering the server's PING, and keeping its console.

#include "agent/engine/people/ZVNickCandidate.h"
#include "agent/engine/people/ZVSelfIdentity.h"
#include "agent/engine/protocol/IRCObject.h"

#include <QStringList>

class IdentityConnection : public IRCObject
{
public:
    IdentityConnection()
    {
        auto *identity = new ZVSelfIdentity(); // the connection takes it
        setCurrentIdentity(identity);
        setNextIdentity(identity);
    }
    ~IdentityConnection() override { shutdown(); }

    QStringList console;
    QList<qint32> reasons;

    ZVSelfIdentity *self() const { return qobject_cast<ZVSelfIdentity *>(currentIdentity()); }

    // Replaces the candidates: "nick" or "nick=password".
    void useCandidates(const QStringList &entries)
    {
        ZVSelfIdentity *identity = self();
        identity->removeCandidates(identity->candidates());
        for (const QString &entry : entries) {
            auto *candidate = new ZVNickCandidate();
            candidate->setNickname(entry.section(QLatin1Char('='), 0, 0));
            if (entry.contains(QLatin1Char('=')))
                candidate->setNickserv(entry.section(QLatin1Char('='), 1));
            identity->addCandidate(candidate);
        }
    }

    void echoInConsole(const QString &text) override { console.append(text); }
    void chooseRegistrationNickname() override { self()->connectionNeedsNickWhileRegistering(this); }
    void newNickNeededWhileRegistering() override { self()->connectionNeedsNewNickWhileRegistering(this); }
    void registeredWithServer() override
    {
        IRCObject::registeredWithServer();
        setStatus(ZVStatusConnected);
        self()->performNickservAuthOnConnection(this);
    }
    void postProcessDisconnected() override
    {
        IRCObject::postProcessDisconnected();
        setStatus(ZVStatusDisconnected);
    }
    void pingReceivedWithArgument(const QString &argument, const IRCPrefix &) override
    {
        sendPongWithArgument(argument);
    }
    void disconnectWithReason(qint32 reason) override
    {
        reasons.append(reason);
        IRCObject::disconnectWithReason(reason);
    }
};
