// The agent side of the two-process identity tests. Runs in the agent role
// over ZerovanCoreAgent, listens on an ephemeral 127.0.0.1 port (printed as
// "PORT <n>" on stdout) and serves one front end with an identity list of two
// self identities. It ends when that link closes or when the process that
// started it goes away.
#include "IdentityModel.h"

#include "core/link/SDConnection.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/utilities/RBApplicationDelegate.h"
#include "core/utilities/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

class AgentLink : public ZVLinkDispatcher
{
    Q_OBJECT
public:
    TestIdentityList *list = nullptr;

    SDDispatch linkDispatch(QByteArrayView selector) override
    {
        const QString name = QString::fromLatin1(selector.data(), selector.size());
        m_counts[name] = m_counts.value(name).toInt() + 1;
        return ZVLinkDispatcher::linkDispatch(selector);
    }
    QVariantMap snapshot() const { return {{QStringLiteral("identities"), list->identityDictionaries()}}; }
    // The list as the agent holds it now.
    QVariantMap state() const { return snapshot(); }
    QVariantMap received() const { return {{QStringLiteral("counts"), m_counts}}; }

private:
    QVariantMap m_counts;
};

class Agent : public RBApplicationDelegate, public SDSocketDelegate
{
public:
    AgentLink *link = nullptr;

    SDConnectionRemoteProxy *counterpart() override { return m_client ? m_client->proxyForRemoteObject() : nullptr; }

    void onSocketDidAcceptNewSocket(SDConnection *, std::unique_ptr<SDConnection> connection) override
    {
        if (m_client)
            return; // one front end at a time: the new link is closed
        m_client = std::move(connection);
        m_client->setDelegate(this);
        m_client->setLocalObject(link);
        m_client->setProtocolForRemoteObject("IdentityClientProto");
    }
    void onConnectionDidAuthenticate(SDConnection *connection) override { connection->setAllowWriting(true); }
    void onSocketDidDisconnect(SDConnection *connection) override
    {
        if (connection == m_client.get())
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    std::unique_ptr<SDConnection> m_client;
};

TestSelfIdentity *makeIdentity(const QString &username, const QList<std::pair<QString, QString>> &candidates)
{
    auto *identity = new TestSelfIdentity;
    identity->setUsername(username);
    identity->setRealname(username.toUpper());
    for (const auto &[nickname, password] : candidates) {
        auto *candidate = new ZVAbstractNickCandidate;
        candidate->setNickname(nickname);
        candidate->setNickserv(password);
        identity->addCandidate(candidate);
    }
    return identity;
}

} // namespace

SD_LINK_METHODS(AgentLink)
{
    SD_REGISTER(AgentLink, "snapshot", snapshot);
    SD_REGISTER(AgentLink, "state", state);
    SD_REGISTER(AgentLink, "received", received);
}

int main(int argc, char **argv)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QCoreApplication app(argc, argv);

    auto list = std::make_unique<TestIdentityList>();
    list->addIdentity(makeIdentity(QStringLiteral("me"), {{QStringLiteral("alice"), QStringLiteral("s3cret-pw")},
                                                          {QStringLiteral("bob"), QString()}}));
    list->addIdentity(makeIdentity(QStringLiteral("work"), {{QStringLiteral("carol"), QString()}}));
    AgentLink link;
    link.list = list.get();
    Agent agent;
    agent.link = &link;
    RBApplicationDelegate::setCurrent(&agent);

    SDConnection listener(&agent);
    QString error;
    if (!listener.listen(0, &error)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(error));
        return 2;
    }
    std::printf("PORT %u\n", unsigned(listener.socket()->localPort()));
    std::fflush(stdout);

    const pid_t parent = getppid();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [parent] {
        if (getppid() != parent)
            QCoreApplication::quit();
    });
    watch.start(200);
    const int status = app.exec();
    RBApplicationDelegate::setCurrent(nullptr);
    list.reset();
    QCoreApplication::sendPostedEvents(); // objects that left a list
    return status;
}

#include "identity_agent.moc"
