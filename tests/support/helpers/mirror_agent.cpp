// The agent side of the two-process mirroring test and benchmark. Runs in the
// agent role over ZerovanCoreAgent, listens on an ephemeral 127.0.0.1 port
// (printed as "PORT <n>" on stdout) and serves one front end with a
// MirrorThing and a MirrorSettings. It ends when that link closes or when
// the process that started it goes away.
#include "MirrorModel.h"

#include "core/link/SDConnection.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/utilities/RBApplicationDelegate.h"
#include "core/utilities/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// Counts what arrives; routed names are kept whole.
class AgentLink : public ZVLinkDispatcher
{
    Q_OBJECT
public:
    MirrorThing *thing = nullptr;
    MirrorSettings *settings = nullptr;

    SDDispatch linkDispatch(QByteArrayView selector) override
    {
        const QByteArray name(selector.data(), selector.size());
        m_counts[QString::fromLatin1(name)] = m_counts.value(QString::fromLatin1(name)).toInt() + 1;
        if (name.startsWith("to"))
            m_routed.append(QString::fromLatin1(name));
        return ZVLinkDispatcher::linkDispatch(selector);
    }
    QVariantMap snapshot() const
    {
        return {{QStringLiteral("thing"), thing->dictionary()}, {QStringLiteral("settings"), settings->dictionary()}};
    }
    QVariantMap received() const
    {
        return {{QStringLiteral("counts"), m_counts}, {QStringLiteral("routed"), m_routed}};
    }

private:
    QVariantMap m_counts;
    QStringList m_routed;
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
        m_client->setProtocolForRemoteObject("MirrorClientProto");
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

} // namespace

SD_LINK_METHODS(AgentLink)
{
    SD_REGISTER(AgentLink, "snapshot", snapshot);
    SD_REGISTER(AgentLink, "received", received);
}

int main(int argc, char **argv)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QCoreApplication app(argc, argv);

    MirrorThing thing;
    thing.setName(QStringLiteral("agent"));
    MirrorSettings settings;
    AgentLink link;
    link.thing = &thing;
    link.settings = &settings;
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
    return status;
}

#include "mirror_agent.moc"
