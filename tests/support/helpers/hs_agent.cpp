// The agent side of the two-process highlights-and-stars test. Runs in the
// agent role over ZerovanCoreAgent, listens on an ephemeral 127.0.0.1 port
// (printed as "PORT <n>" on stdout) and serves one front end with a
// highlights-and-stars list that passes every change on to its twin, as the
// agent's own list does. It ends when that link closes or when the process
// that started it goes away.
#include "core/link/SDConnection.h"
#include "core/link/SDMethodRegistry.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/model/ZVAbstractHSController.h"
#include "core/model/ZVIPCProxy.h"
#include "core/utilities/RBApplicationDelegate.h"
#include "core/utilities/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// Runs each operation here, then the same one with the same records on the twin.
class ForwardingHSController : public ZVAbstractHSController
{
    Q_OBJECT
public:
    void addStars(const QVariantList &records) override
    {
        ZVAbstractHSController::addStars(records);
        forward("addStars:", records);
    }
    void removeStars(const QVariantList &records) override
    {
        ZVAbstractHSController::removeStars(records);
        forward("removeStars:", records);
    }
    void addHighlights(const QVariantList &records) override
    {
        ZVAbstractHSController::addHighlights(records);
        forward("addHighlights:", records);
    }
    void removeHighlights(const QVariantList &records) override
    {
        ZVAbstractHSController::removeHighlights(records);
        forward("removeHighlights:", records);
    }
    void sendAllGlobalMessagesToClient()
    {
        if (ZVIPCProxy *proxy = counterpart()) {
            proxy->call("setHighlights:", {QVariant(highlights())});
            proxy->call("setStars:", {QVariant(stars())});
        }
    }

private:
    void forward(const char *selector, const QVariantList &records)
    {
        if (ZVIPCProxy *proxy = counterpart())
            proxy->call(selector, {QVariant(records)});
    }
};

class AgentLink : public ZVLinkDispatcher
{
    Q_OBJECT
public:
    ForwardingHSController *list = nullptr;

    SDDispatch linkDispatch(QByteArrayView selector) override
    {
        const QString name = QString::fromLatin1(selector.data(), selector.size());
        m_counts[name] = m_counts.value(name).toInt() + 1;
        return ZVLinkDispatcher::linkDispatch(selector);
    }
    // The agent's lists (and what arrived so far), answered after everything
    // sent before the request has been handled.
    QVariantMap lists() const
    {
        return {{QStringLiteral("stars"), list->stars()},
                {QStringLiteral("highlights"), list->highlights()},
                {QStringLiteral("counts"), m_counts}};
    }
    // Agent-side edits, as the chats report them.
    void addStarsHere(const QVariantList &records) { list->addStars(records); }
    void removeStarsHere(const QVariantList &records) { list->removeStars(records); }
    void sendAll() { list->sendAllGlobalMessagesToClient(); }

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
        m_client->setProtocolForRemoteObject("HSClientProto");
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
    SD_REGISTER(AgentLink, "lists", lists);
    SD_REGISTER(AgentLink, "addStarsHere:", addStarsHere);
    SD_REGISTER(AgentLink, "removeStarsHere:", removeStarsHere);
    SD_REGISTER(AgentLink, "sendAll", sendAll);
}

int main(int argc, char **argv)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QCoreApplication app(argc, argv);

    ForwardingHSController list;
    AgentLink link;
    link.list = &list;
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

#include "hs_agent.moc"
